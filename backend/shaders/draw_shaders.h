#pragma once
// The flat-colour draw pass's programs: the same interface and code as the
// picking pass's (backend/shaders/pick_shaders.h). Each call returns a new
// copy of the module bytes; any thread.

#include <string>

namespace ostrel::backend::draw {

std::string draw_vertex_shader_bytecode();
std::string draw_pixel_shader_bytecode();

} // namespace ostrel::backend::draw
