#pragma once
// Row layout of a packed 8-bit RGBA frame, checked against its buffer.

#include <cstdint>

#include "base/image.h"

namespace ostrel::v_filter {

// Row step of the first plane: the frame's step, else the step array's first
// entry when the step is unset or narrower than the pixels of a row.
inline std::uint64_t row_step(const utils::Image& frame) {
  const std::uint64_t step = frame.meta.step;
  if (step == 0 || step < 4 * frame.meta.size.width) {
    return frame.meta.steps.empty() ? 0 : frame.meta.steps[0];
  }
  return step;
}

// Whether every row of the frame lies inside its buffer with `step` bytes a row.
inline bool rows_in_buffer(const utils::Image& frame, std::uint64_t step) {
  const std::uint64_t width = frame.meta.size.width;
  const std::uint64_t height = frame.meta.size.height;
  if (height == 0) {
    return true;
  }
  return step >= 4 * width && (height - 1) * step + 4 * width <= frame.data.size();
}

} // namespace ostrel::v_filter
