#pragma once
// Reading a recording back with FFmpeg for the recording tests: every picture
// as top-down RGB, and the audio's length.
#include <cstdint>
#include <string>
#include <vector>

#include "base/image.h"
#include "frames/media_interfaces.h"

namespace mp4_test {

struct Decoded {
  std::vector<ostrel::utils::Image> pictures; // rgb8, top row first
  std::vector<std::int64_t> times_us;         // presentation time of each picture
  std::int64_t audio_samples = 0;             // per channel
  int sample_rate = 0;
  int audio_channels = 0;
  int audio_streams = 0;
  std::string video_codec;
  int profile = -1;
  std::string container;
  bool read_error = false; // a read stopped on an error other than the end
};

// Decodes `url` (a file); throws std::runtime_error when it cannot be opened.
Decoded decode(const std::string& url);

// A w x h RGBA picture, top row first: four coloured quarters (red top left,
// green top right, blue bottom left, white bottom right) and the frame number
// as 8 black/grey cells across the middle.
ostrel::utils::Image numbered_picture(std::uint32_t w, std::uint32_t h, std::uint32_t number);
// The number read back from a decoded picture of numbered_picture, or -1 when
// a cell is neither dark nor light.
int read_number(const ostrel::utils::Image& rgb);
// Pixel of an rgb8 image.
std::array<int, 3> rgb_at(const ostrel::utils::Image& rgb, std::uint64_t x, std::uint64_t y);

ostrel::media::VideoFrame video_frame(ostrel::utils::Image image, std::int64_t time_us);
// `n` sample frames of planar float stereo, a sine of `hz` starting at sample
// `first`.
ostrel::media::AudioFrame tone_frame(std::uint64_t first, std::uint64_t n, double hz, std::int64_t time_us);

ostrel::media::VideoInfo video_info(std::uint64_t w, std::uint64_t h, std::uint32_t fps = 30);
ostrel::media::AudioInfo audio_info(std::uint32_t bit_rate = 128000);

} // namespace mp4_test
