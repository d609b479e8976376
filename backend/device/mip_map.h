#pragma once
// Mip levels built on the processor by point sampling the level-0 image.
#include <cstdint>

#include "base/image.h"

namespace ostrel::backend {

// Size of level `level` of `size`: each side halved per level, at least 1.
utils::ImgSize mip_size(const utils::ImgSize& size, std::uint32_t level);
// Fills `dst` (which must have mip_size(src, level)) with the top-left pixel
// of each 2^level block of `src`. A wrong size is logged and gives false.
bool fill_img_mip_map(const utils::Image& src, utils::Image& dst, std::uint32_t level);
// Level `level` of `src` as a new image (zero-filled if the fill failed).
utils::Image mip_image(const utils::Image& src, std::uint32_t level);

} // namespace ostrel::backend
