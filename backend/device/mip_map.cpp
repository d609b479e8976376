/*
 * Builds a smaller image by picking pixels from the full-size one, with no averaging. `mip_image`
 * sizes the result with `mip_size` and gives it the source's format, which are the two things
 * `fill_img_mip_map` checks before it writes.
 */
#include "backend/device/mip_map.h"

#include <algorithm>
#include <cstring>

#include "backend/device/logger.h"

namespace ostrel::backend {

utils::ImgSize mip_size(const utils::ImgSize& size, std::uint32_t level) {
  // The shift rounds down: 5x3 gives 2x1 at level 1, and at level 3 both sides reach 0 and are
  // raised to 1. `level` must be below the bit width of the sides.
  return {std::max<std::uint64_t>(1, size.width >> level), std::max<std::uint64_t>(1, size.height >> level)};
}

bool fill_img_mip_map(const utils::Image& src, utils::Image& dst, std::uint32_t level) {
  if (!(dst.meta.size == mip_size(src.meta.size, level)) || !(dst.meta.format == src.meta.format)) {
    get_device_logger()->error("MipMap Image Dimensions Doesn't Match correct in fill_img_mip_map");
    return false;
  }
  const std::uint64_t f = std::uint64_t(1) << level;
  const std::uint64_t bpp = src.meta.format.bytes_per_block;
  for (std::uint64_t i = 0; i < dst.meta.size.height; ++i) {
    const std::uint64_t sy = std::min(i * f, src.meta.size.height - 1);
    // Rows are found through each image's own `step`, since it may differ from width times `bpp`.
    const unsigned char* src_row = src.data.data() + sy * src.meta.step;
    unsigned char* dst_row = dst.data.data() + i * dst.meta.step;
    for (std::uint64_t j = 0; j < dst.meta.size.width; ++j) {
      // For a width of 5 at level 1, `f` is 2 and the two output pixels come from columns 0 and 2;
      // column 4 is not used.
      const std::uint64_t sx = std::min(j * f, src.meta.size.width - 1);
      std::memcpy(dst_row + j * bpp, src_row + sx * bpp, static_cast<std::size_t>(bpp));
    }
  }
  return true;
}

utils::Image mip_image(const utils::Image& src, std::uint32_t level) {
  utils::Image out(mip_size(src.meta.size, level), src.meta.format);
  fill_img_mip_map(src, out, level);
  return out;
}

} // namespace ostrel::backend
