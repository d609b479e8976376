#pragma once
// Descriptions from which the device makes textures, samplers, shaders and
// pipelines. Plain values.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/image.h"
#include "backend/device/resource_handles.h"

namespace ostrel::backend {

struct TextureDesc {
  std::uint8_t generate_mips = 0;
  utils::ImageMetaData meta;
  texture::target_type target = texture::target_type::texture_2D;
  texture::sample_bits samples = texture::sample_bits::one;
};

// 0 point, 1 linear; address 0 wrap, 1 mirror, 2 and 3 clamp, 4 mirror once.
struct SamplerDesc {
  std::uint32_t mag_filter = 1;
  std::uint32_t min_filter = 1;
  std::uint32_t mip_filter = 0;
  std::uint32_t address_u = 0;
  std::uint32_t address_v = 0;
  std::uint32_t address_w = 0;
  float min_lod = 0.0f;
  float max_lod = 0.25f;
  float mip_lod_bias = 0.0f;
};

// Compiled shader programs as bytes; an empty string is an absent stage.
struct ShaderDesc {
  std::string vertex;
  std::string pixel;
  std::string geometry;
};

struct InputAttribute {
  std::uint32_t format_type = 0;   // 0..3: one to four floats
  std::uint32_t semantic_type = 0; // 0 POSITION, 1 COLOR, 2 NORMAL, 3 TEXCOORD, 4 TANGENT
  std::uint32_t resource_loc = 0;  // the mesh buffer slot it reads
};

struct InputLayoutDesc {
  std::uint32_t mode = 0; // 0: one vertex buffer per attribute, 1: interleaved in slot 0
  std::vector<InputAttribute> attributes;
};

struct ViewportDesc {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  float min_depth = 0.0f, max_depth = 1.0f;
};

struct RasterizerDesc {
  std::uint32_t cull_mode = 0; // 1 back, 2 front, else none
  std::int32_t depth_bias = 0;
  float depth_bias_clamp = 0.0f;
  float slope_scaled_depth_bias = 0.0f;
};

// The blend factor codes a pipeline or pass gives; any other code is refused.
enum BlendFactor : std::int32_t {
  blend_zero = 0,
  blend_one = 1,
  blend_src_colour = 2,
  blend_inv_src_colour = 3,
  blend_dest_colour = 4,
  blend_inv_dest_colour = 5,
  blend_src_alpha = 6,
  blend_inv_src_alpha = 7,
  blend_dest_alpha = 8,
  blend_inv_dest_alpha = 9,
};

// The depth compare codes; any other code compares as less.
enum CompareFunction : std::int32_t {
  compare_never = 0,
  compare_always = 1,
  compare_equal = 2,
  compare_not_equal = 3,
  compare_less = 4,
  compare_less_equal = 5,
  compare_greater = 6,
  compare_greater_equal = 7,
};

// Blend factors are BlendFactor codes, the depth compare a CompareFunction code.
struct TargetStates {
  std::uint8_t blend_enable = 0;
  std::uint32_t src_blend = blend_one;
  std::uint32_t dst_blend = blend_zero;
  std::uint32_t src_alpha_blend = blend_one;
  std::uint32_t dst_alpha_blend = blend_zero;
  std::uint32_t depth_compare = compare_less;
  std::uint8_t depth_enable = 1;
};

struct PipelineDesc {
  std::uint32_t primitive_type = 0; // only 0, triangle list
  InputLayoutDesc input_layout;
  std::vector<ViewportDesc> viewports;
  std::shared_ptr<Shader> shader;
  RasterizerDesc rasterizer;
  TargetStates target_states;
};

} // namespace ostrel::backend
