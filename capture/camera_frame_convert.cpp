/*
 * Turns rows of camera bytes into RGBA with alpha set to 255. The overload that returns an image
 * allocates the target and hands its buffer and row step to the pointer overload. That one refuses
 * a pitch or target step too short for a row before it writes a pixel, then sends each row through
 * convert_row, where the capture type picks the byte order.
 */
#include "capture/camera_frame_convert.h"

#include <algorithm>
#include <stdexcept>

namespace ostrel::hal {
namespace {

unsigned char clamp_byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

// BT.601 studio range, the range cameras send YUY2 in.
void yuv_to_rgba(int y, int u, int v, unsigned char* out) {
  // Fixed point, scaled by 256; the 128 added later rounds before the shift. White at y 235, u and
  // v 128 gives 298 * 219 = 65262, and (65262 + 128) >> 8 = 255.
  const int c = 298 * (y - 16);
  const int d = u - 128;
  const int e = v - 128;
  out[0] = clamp_byte((c + 409 * e + 128) >> 8);
  out[1] = clamp_byte((c - 100 * d - 208 * e + 128) >> 8);
  out[2] = clamp_byte((c + 516 * d + 128) >> 8);
  out[3] = 255;
}

void convert_row(CaptureType type, std::uint64_t width, const unsigned char* s, unsigned char* d) {
  switch (type) {
  case CaptureType::RGB32:
    for (std::uint64_t x = 0; x < width; ++x, s += 4, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
    break;
  case CaptureType::RGB24:
    for (std::uint64_t x = 0; x < width; ++x, s += 3, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
    break;
  case CaptureType::YUY2:
    // Two pixels share one U and V. At an odd width the last pair writes its first pixel only, so
    // nothing lands past width * 4 bytes.
    for (std::uint64_t x = 0; x < width; x += 2, s += 4, d += 8) {
      yuv_to_rgba(s[0], s[1], s[3], d);
      if (x + 1 < width) {
        yuv_to_rgba(s[2], s[1], s[3], d + 4);
      }
    }
    break;
  default:
    throw std::invalid_argument("Capture Type not supported");
  }
}

} // namespace

std::uint64_t row_bytes(CaptureType type, std::uint64_t width) {
  switch (type) {
  case CaptureType::RGB32:
    return width * 4;
  case CaptureType::RGB24:
    return width * 3;
  case CaptureType::YUY2:
    // An odd width still occupies a whole last pair: 3 pixels take (3 + 1) / 2 * 4 = 8 bytes.
    return (width + 1) / 2 * 4;
  }
  throw std::invalid_argument("Capture Type not supported");
}

void convert_to_rgba(CaptureType type, const utils::ImgSize& size, const unsigned char* top_row, std::uint64_t pitch,
                     unsigned char* dst, std::uint64_t dst_step) {
  const auto signed_pitch = static_cast<std::int64_t>(pitch);
  // Adding 1 before negating keeps the smallest 64-bit value from overflowing. A pitch of -7680
  // becomes 7679 + 1 = 7680.
  const std::uint64_t magnitude =
      signed_pitch < 0 ? static_cast<std::uint64_t>(-(signed_pitch + 1)) + 1 : static_cast<std::uint64_t>(signed_pitch);
  if (magnitude < row_bytes(type, size.width)) {
    throw std::invalid_argument("Capture Pitch Shorter than Row");
  }
  if (dst_step < size.width * 4) {
    throw std::invalid_argument("Image Width Greater than Row Step");
  }
  const unsigned char* row = top_row;
  for (std::uint64_t y = 0; y < size.height; ++y) {
    convert_row(type, size.width, row, dst + y * dst_step);
    // Stepping by the signed pitch: a bottom-up buffer's next row lies below in memory.
    if (y + 1 < size.height) {
      // Skipped after the last row, because merely forming a pointer outside the buffer is
      // undefined.
      row += signed_pitch;
    }
  }
}

utils::Image convert_to_rgba(CaptureType type, const utils::ImgSize& size, const unsigned char* top_row,
                             std::uint64_t pitch) {
  utils::Image image(size, utils::pixel::rgba8);
  convert_to_rgba(type, size, top_row, pitch, image.data.data(), image.meta.step);
  return image;
}

} // namespace ostrel::hal
