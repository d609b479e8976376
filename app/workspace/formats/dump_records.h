#pragma once
// The fixed records of the block dump, encoded field by field, little-endian:
// TextureDumpRecord (272 bytes, with the 248-byte image description and its
// 176-byte pixel format) and SamplerDumpRecord (48 bytes).

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/image.h"
#include "backend/device/resource_descs.h"

namespace ostrel::kelvo {

struct TextureDumpRecord {
  std::uint32_t mip_levels = 1;
  std::uint32_t target = 0;  // 0 a 2D texture, 1 a cube map
  std::uint32_t samples = 0; // 2^n samples per pixel
  utils::ImageMetaData meta;
  std::uint64_t image_size = 0; // bytes of one image
};

inline constexpr std::size_t texture_record_size = 272;
inline constexpr std::size_t image_meta_size = 248;
inline constexpr std::size_t pixel_format_size = 176;
inline constexpr std::size_t sampler_record_size = 48;

using TextureRecordBytes = std::array<std::byte, texture_record_size>;
using SamplerRecordBytes = std::array<std::byte, sampler_record_size>;

TextureRecordBytes encode_texture_record(const TextureDumpRecord& record);
// Checks what a texture made from the record would rely on: target 0 or 1, a
// sample code up to 6, list counts within their capacities, one packed
// plane, a size within utils::image_limits, a row step that holds a row, and
// an image size of exactly height × row step. std::runtime_error otherwise.
TextureDumpRecord decode_texture_record(const TextureRecordBytes& bytes);

// Border colour 3 is written, as the device's default description has it;
// it is not read back (the device uses a zero border).
SamplerRecordBytes encode_sampler_record(const backend::SamplerDesc& desc);
backend::SamplerDesc decode_sampler_record(const SamplerRecordBytes& bytes);

} // namespace ostrel::kelvo
