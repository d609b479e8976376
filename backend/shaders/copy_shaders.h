#pragma once
// The texture copy pass's programs. Each call returns a new copy of the
// module bytes; any thread.
//
// Vertex (colour and depth copies alike): POSITION (float4; three floats from
// the input assembler arrive with w = 1) and TEXCOORD0 in; SV_POSITION out,
// component i the dot product of the position with floats 4i..4i+3 of `mvp`
// (b0, 64 bytes, so a matrix stored row by row maps column vectors), and
// TEXCOORD0 unchanged.
// Colour copy pixel: SV_Target = `txDiffuse` (t0) sampled through
// `samLinear` (s1) at TEXCOORD0, all four channels unchanged.
// Depth copy pixel: the same sample's red to SV_Depth, (0, 0, 0, 0) to
// SV_Target0.

#include <string>

namespace ostrel::backend::tex_utils {

std::string copy_vertex_shader_bytecode();
std::string copy_pixel_shader_bytecode();
std::string depth_copy_vertex_shader_bytecode();
std::string depth_copy_pixel_shader_bytecode();

} // namespace ostrel::backend::tex_utils
