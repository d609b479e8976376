#pragma once
// Conversion of delivered camera bytes into packed 8-bit RGBA, per capture
// type, honouring the signed row pitch (a negative pitch walks rows upward
// from the top-row pointer, as bottom-up buffers do).

#include <cstdint>

#include "base/image.h"
#include "capture/camera_capture_device.h"

namespace ostrel::hal {

// Bytes of one row of `width` pixels in `type`.
std::uint64_t row_bytes(CaptureType type, std::uint64_t width);

// Converts size.height rows from `top_row` (rows `pitch` bytes apart, the
// pitch as the callback receives it) into `dst` (rows `dst_step` bytes
// apart). Throws std::invalid_argument when |pitch| is shorter than a row or
// dst_step shorter than width × 4.
void convert_to_rgba(CaptureType type, const utils::ImgSize& size, const unsigned char* top_row, std::uint64_t pitch,
                     unsigned char* dst, std::uint64_t dst_step);

// The same into an image of pixel::rgba8 of that size.
utils::Image convert_to_rgba(CaptureType type, const utils::ImgSize& size, const unsigned char* top_row,
                             std::uint64_t pitch);

} // namespace ostrel::hal
