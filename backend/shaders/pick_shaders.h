#pragma once
// The object-picking pass's programs. Vertex: POSITION0 (3 floats) and
// TEXCOORD0 in, TEXCOORD2 = TEXCOORD0 and SV_Position = (x, y, z, 1) times the
// row-major `_19_mvp` of `MvpBuffer` (b0, 64 bytes) out. Pixel: SV_Target0 =
// `_12_objectColor` of `colors` (b0, 16 bytes) for every covered pixel.
// Each call returns a new copy of the module bytes; any thread.

#include <string>

namespace ostrel::backend {

std::string pickup_vertex_shader_bytecode();
std::string pickup_pixel_shader_bytecode();

} // namespace ostrel::backend
