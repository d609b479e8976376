/*
 * Copies the embedded modules of the texture copies into byte strings, each by its stored size.
 */
#include "backend/shaders/copy_shaders.h"

#include "backend/shaders/embedded_module.h"
#include "copy_ps_spv.h"
#include "copy_vs_spv.h"
#include "depth_copy_ps_spv.h"

namespace ostrel::backend::tex_utils {

std::string copy_vertex_shader_bytecode() { return shaders::module_bytes(copy_vs_spv, copy_vs_spv_size); }

std::string copy_pixel_shader_bytecode() { return shaders::module_bytes(copy_ps_spv, copy_ps_spv_size); }

// The same vertex module as the colour copy's, so a change to it reaches both copies; only the
// pixel modules differ.
std::string depth_copy_vertex_shader_bytecode() { return shaders::module_bytes(copy_vs_spv, copy_vs_spv_size); }

std::string depth_copy_pixel_shader_bytecode() {
  return shaders::module_bytes(depth_copy_ps_spv, depth_copy_ps_spv_size);
}

} // namespace ostrel::backend::tex_utils
