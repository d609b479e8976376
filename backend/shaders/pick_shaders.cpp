/*
 * Copies the embedded modules of the picking programs into byte strings, by stored size rather
 * than up to a zero byte.
 */
#include "backend/shaders/pick_shaders.h"

#include "backend/shaders/embedded_module.h"
#include "color_ps_spv.h"
#include "pick_vs_spv.h"

namespace ostrel::backend {

std::string pickup_vertex_shader_bytecode() { return shaders::module_bytes(pick_vs_spv, pick_vs_spv_size); }

std::string pickup_pixel_shader_bytecode() { return shaders::module_bytes(color_ps_spv, color_ps_spv_size); }

} // namespace ostrel::backend
