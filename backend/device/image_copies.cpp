/*
 * Copies pixel rows between CPU images and mapped memory, and cuts rectangles out of images. A
 * mapped copy allocates nothing: the image's step and height set its extent, so both sides must
 * already hold that many rows.
 */
#include "backend/device/image_copies.h"

#include <cstring>
#include <stdexcept>

namespace ostrel::backend {

using namespace platform;

bool copy_image_to_mapped(const utils::Image& image, const D3D11_MAPPED_SUBRESOURCE& mapped) {
  auto* dst = static_cast<unsigned char*>(mapped.pData);
  const std::uint64_t step = image.meta.step;
  const std::uint64_t rows = image.meta.size.height;
  if (mapped.RowPitch == step) {
    std::memcpy(dst, image.data.data(), static_cast<std::size_t>(step * rows));
    return true;
  }
  const std::size_t row = static_cast<std::size_t>(std::min<std::uint64_t>(step, mapped.RowPitch));
  for (std::uint64_t r = 0; r < rows; ++r) {
    // Each side advances by its own spacing: with step 32 and pitch 256, row 2 goes from image
    // byte 64 to mapped byte 512.
    std::memcpy(dst + r * mapped.RowPitch, image.data.data() + r * step, row);
  }
  return true;
}

bool copy_mapped_to_image(const D3D11_MAPPED_SUBRESOURCE& mapped, utils::Image& image) {
  const auto* src = static_cast<const unsigned char*>(mapped.pData);
  const std::uint64_t step = image.meta.step;
  const std::uint64_t rows = image.meta.size.height;
  if (mapped.RowPitch == step) {
    std::memcpy(image.data.data(), src, static_cast<std::size_t>(step * rows));
    return true;
  }
  const std::size_t row = static_cast<std::size_t>(std::min<std::uint64_t>(step, mapped.RowPitch));
  for (std::uint64_t r = 0; r < rows; ++r) {
    std::memcpy(image.data.data() + r * step, src + r * mapped.RowPitch, row);
  }
  return true;
}

utils::Image sub_image(const utils::Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  const utils::ImgSize& size = image.meta.size;
  // Summed in 64 bits, so x = 4294967295 with w = 2 is refused instead of wrapping to 1; a
  // rectangle ending exactly on the edge passes.
  if (std::uint64_t(x) + w > size.width || std::uint64_t(y) + h > size.height) {
    throw std::out_of_range("Sub Image Rectangle out of Bounds");
  }
  utils::Image out({w, h}, image.meta.format);
  const std::uint64_t bpp = image.meta.format.bytes_per_block;
  for (std::uint32_t i = 0; i < h; ++i) {
    // At 4 bytes per block and step 32, a rectangle at x = 2, y = 1 starts reading at byte 40.
    std::memcpy(out.data.data() + i * out.meta.step, image.data.data() + (y + i) * image.meta.step + x * bpp,
                static_cast<std::size_t>(out.meta.step));
  }
  return out;
}

} // namespace ostrel::backend
