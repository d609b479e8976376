/*
 * Builds plain-coloured images, uploads them into textures and compares pixels with an expected
 * colour, handling each pixel throughout as four consecutive bytes.
 */
#include "copies_test_support.h"

#include <cstdlib>
#include <sstream>

namespace copies_test {

std::shared_ptr<Texture> colour_texture(ImmediateContextImpl& ctx, const std::string& name, std::uint32_t w,
                                        std::uint32_t h, const utils::Image* image) {
  auto texture = ctx.create_texture(name, test_support::texture_desc(w, h), false);
  if (image) {
    ctx.update_texture(texture, *image);
  }
  return texture;
}

utils::Image solid(std::uint32_t w, std::uint32_t h, Rgba colour) {
  utils::Image image({w, h}, utils::pixel::rgba8);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    // Byte i belongs to channel i % 4, so byte 5 is the second channel of the second pixel; this
    // needs four-byte pixels without row padding.
    image.data[i] = colour[i % 4];
  }
  return image;
}

Rgba rgba_at(const utils::Image& image, std::uint64_t x, std::uint64_t y) {
  const unsigned char* p = test_support::pixel_at(image, x, y);
  return {p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult all_pixels_near(const utils::Image& image, Rgba colour, int tolerance) {
  // Goes row by row and stops at the first pixel out of tolerance, reporting that one alone. An
  // image with no pixels passes.
  for (std::uint64_t y = 0; y < image.meta.size.height; ++y) {
    for (std::uint64_t x = 0; x < image.meta.size.width; ++x) {
      const Rgba got = rgba_at(image, x, y);
      for (int c = 0; c < 4; ++c) {
        // The bound is inclusive: 250 against 253 passes at tolerance 3 and fails at 2.
        if (std::abs(int(got[c]) - int(colour[c])) > tolerance) {
          std::ostringstream out;
          out << "pixel (" << x << ", " << y << ") is " << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
              << "," << int(got[3]) << ", expected " << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2])
              << "," << int(colour[3]);
          return ::testing::AssertionFailure() << out.str();
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

} // namespace copies_test
