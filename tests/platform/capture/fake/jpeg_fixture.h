#pragma once
// Real JPEG pictures for the Motion-JPEG tests, encoded by FFmpeg's encoder.

#include <cstdint>
#include <vector>

namespace fake_v4l2 {

// A JPEG of a width × height picture given as packed R, G, B rows, at high quality.
std::vector<std::uint8_t> encode_jpeg(int width, int height, const std::vector<std::uint8_t>& rgb);

// Four flat quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
std::vector<std::uint8_t> quadrant_rgb(int width, int height);

} // namespace fake_v4l2
