#include "modelio/texture_picture.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

// A decoder of its own for the two formats this file reads, so that no other picture format the
// library knows (PSD, GIF, HDR...) can be decoded behind a TGA's name, unbounded.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace ostrel::modelIO {

namespace {

bool starts_with(std::span<const unsigned char> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

bool is_png_or_jpeg(std::span<const unsigned char> bytes) {
  return starts_with(bytes, "\x89PNG\r\n\x1a\n") || starts_with(bytes, "\xff\xd8\xff");
}

bool names_tga(std::string_view format) {
  if (!format.empty() && format.front() == '.') {
    format.remove_prefix(1);
  }
  return format.size() == 3 && (format[0] | 0x20) == 't' && (format[1] | 0x20) == 'g' && (format[2] | 0x20) == 'a';
}

std::uint64_t le(std::span<const unsigned char> bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i > 0; --i) {
    value = value << 8 | bytes[at + i - 1];
  }
  return value;
}

// The fewest bytes a whole BMP with this header has, 0 when no bound is known (compressed kinds,
// which the decoder refuses anyway). Uncompressed rows are padded to four bytes.
std::uint64_t least_bmp_bytes(std::span<const unsigned char> bytes) {
  // The decoder reads past the end of a cut header as zeros.
  if (bytes.size() < 26) {
    return 26;
  }
  const std::uint64_t data_at = le(bytes, 10, 4);
  const std::uint64_t header = le(bytes, 14, 4);
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t bits = 0;
  if (header == 12) {
    width = le(bytes, 18, 2);
    height = le(bytes, 20, 2);
    bits = le(bytes, 24, 2);
  } else if (header >= 40 && bytes.size() < 14 + header) {
    return 14 + header;
  } else if (header >= 40) {
    // The decoder refuses run-length and embedded kinds (1, 2, 4 and up, read as a signed number)
    // and reads every other value, negative ones too, as rows of pixels.
    const auto compression = static_cast<std::int32_t>(le(bytes, 30, 4));
    if (compression == 1 || compression == 2 || compression >= 4) {
      return 0;
    }
    width = le(bytes, 18, 4);
    const auto rows = static_cast<std::int32_t>(le(bytes, 22, 4));
    height = rows < 0 ? std::uint64_t(-std::int64_t(rows)) : std::uint64_t(rows);
    bits = le(bytes, 28, 2);
  } else {
    return 0;
  }
  return data_at + (width * bits + 31) / 32 * 4 * height;
}

// The same for a TGA: run-length packets cover at most 128 pixels each.
std::uint64_t least_tga_bytes(std::span<const unsigned char> bytes) {
  if (bytes.size() < 18) {
    return 18;
  }
  const std::uint64_t kind = bytes[2];
  const std::uint64_t palette = le(bytes, 5, 2) * ((std::uint64_t{bytes[7]} + 7) / 8);
  const std::uint64_t pixels = le(bytes, 12, 2) * le(bytes, 14, 2);
  const std::uint64_t pixel_bytes = (std::uint64_t{bytes[16]} + 7) / 8;
  const std::uint64_t head = 18 + std::uint64_t{bytes[0]} + palette;
  if (kind >= 1 && kind <= 3) {
    return head + pixels * pixel_bytes;
  }
  if (kind >= 9 && kind <= 11) {
    return head + (pixels + 127) / 128 * (1 + pixel_bytes);
  }
  return 0;
}

constexpr const char* other_format = "not a PNG, JPEG, TGA or BMP picture";

// `unknown` is the text for a header the decoder does not take: a TGA has no signature, so bytes
// named one that are not one are of another format.
utils::Image decode_with_stb(std::span<const unsigned char> bytes,
                             std::uint64_t (*least_bytes)(std::span<const unsigned char>), const char* unknown) {
  if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) {
    throw std::runtime_error("picture data too long");
  }
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0) {
    throw std::runtime_error(unknown != nullptr ? unknown : stbi_failure_reason());
  }
  const std::uint64_t least = least_bytes(bytes);
  // A BMP stored top row first says so with a negative height.
  const auto w = static_cast<std::uint64_t>(width);
  const auto h =
      height < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(height)) : static_cast<std::uint64_t>(height);
  if (width <= 0 || height == 0) {
    throw std::runtime_error("image has no pixels");
  }
  if (w > utils::image_limits::max_side || h > utils::image_limits::max_side ||
      w * h * 4 > utils::image_limits::max_bytes) {
    throw std::runtime_error("image of " + std::to_string(w) + " x " + std::to_string(h) + " is larger than " +
                             std::to_string(utils::image_limits::max_side) + " x " +
                             std::to_string(utils::image_limits::max_side));
  }
  // The decoder makes up the pixels of a file cut short, after allocating the whole picture.
  if (bytes.size() < least) {
    throw std::runtime_error("picture of " + std::to_string(w) + " x " + std::to_string(h) +
                             " is cut short: it needs at least " + std::to_string(least) + " bytes, the file has " +
                             std::to_string(bytes.size()));
  }
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4), &stbi_image_free);
  if (!pixels) {
    throw std::runtime_error(stbi_failure_reason());
  }
  if (static_cast<std::uint64_t>(width) != w || static_cast<std::uint64_t>(height) != h) {
    throw std::runtime_error("picture header changed while it was decoded");
  }
  utils::Image image(utils::ImgSize{w, h}, utils::pixel::rgba8);
  utils::copy_rows(image.meta.size, w * 4, std::span<const unsigned char>(pixels.get(), w * h * 4), image.meta.step,
                   image.data);
  return image;
}

} // namespace

utils::Image decode_texture_picture(std::span<const unsigned char> bytes, std::string_view format) {
  if (bytes.empty() || is_png_or_jpeg(bytes)) {
    return utils::load_image_from_memory(bytes);
  }
  if (starts_with(bytes, "BM")) {
    return decode_with_stb(bytes, &least_bmp_bytes, nullptr);
  }
  if (names_tga(format)) {
    return decode_with_stb(bytes, &least_tga_bytes, other_format);
  }
  throw std::runtime_error(other_format);
}

} // namespace ostrel::modelIO
