#pragma once
// CPU copies of images: into and out of mapped subresources, and sub-images.
//
// Thread rules: no state; the mapping must stay valid during the call.
#include <cstdint>

#include "base/image.h"
#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::backend {

// Copies between an image's first plane and one mapped subresource. Each row
// copies min(image step, row pitch) bytes, so neither side is overrun; bytes
// beyond a row are left alone.
bool copy_image_to_mapped(const utils::Image& image, const platform::D3D11_MAPPED_SUBRESOURCE& mapped);
bool copy_mapped_to_image(const platform::D3D11_MAPPED_SUBRESOURCE& mapped, utils::Image& image);

// The (w, h) rectangle at (x, y) of `image` as a new image. A rectangle that
// leaves the image: std::out_of_range "Sub Image Rectangle out of Bounds".
utils::Image sub_image(const utils::Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);

} // namespace ostrel::backend
