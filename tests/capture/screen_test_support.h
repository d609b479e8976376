#pragma once
// Helpers of the screen tests: reading captured images and the display lock
// for tests that move the pointer or the focus.

#include <cstdint>

#include "base/image.h"

#include "desktop_test_window.h"

namespace screen_test {

// Whether `image` shows `window`'s picture of `seed` with its top-left
// corner at (x, y) of the image (sampled every 5 pixels).
inline bool shows(const ostrel::utils::Image& image, int x, int y, const desktop_test::TestWindow& window,
                  std::uint32_t seed) {
  if (image.meta.size.width < x + window.width() || image.meta.size.height < y + window.height()) {
    return false;
  }
  for (unsigned wy = 0; wy < window.height(); wy += 5) {
    for (unsigned wx = 0; wx < window.width(); wx += 5) {
      const unsigned char* p = image.data.data() + (y + wy) * image.meta.step + (x + wx) * 4;
      desktop_test::Rgba got{p[0], p[1], p[2], p[3]};
      if (!(got == desktop_test::TestWindow::expected(seed, wx, wy, window.width(), window.height()))) {
        return false;
      }
    }
  }
  return true;
}

} // namespace screen_test
