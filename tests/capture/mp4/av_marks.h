#pragma once
// A flash and a beep once a second, made for a recording and found again in
// what was written: the sync checks of the recording tests and benchmark.
#include <cstdint>
#include <string>
#include <vector>

#include "media/interface/media_interfaces.h"

namespace mp4_test {

// Media time of the marks: a flash picture and a beep start together at each
// whole second; the beep lasts this long.
constexpr std::int64_t beep_us = 100'000;

// A w x h RGBA picture: white when `time_us` falls in a flash frame of
// `frame_us`, else black.
ostrel::media::VideoFrame mark_picture(std::uint32_t w, std::uint32_t h, std::int64_t time_us, std::int64_t frame_us);
// `n` sample frames of planar float stereo at 48 kHz from sample `first`:
// a 1 kHz beep for the first `beep_us` of each second, silence between.
ostrel::media::AudioFrame mark_sound(std::uint64_t first, std::uint64_t n);

struct Marks {
  std::vector<std::int64_t> flashes_us; // picture times where a flash starts, after the first picture
  std::vector<std::int64_t> beeps_us;   // sample times where a beep starts
  std::vector<std::int64_t> key_us;     // times of key pictures
  std::int64_t first_picture_us = -1;
  std::int64_t last_picture_us = -1;
  std::int64_t audio_end_us = -1; // end of the last decoded sample
  std::size_t pictures = 0;
};

// Decodes `url` and finds its marks; throws std::runtime_error when it cannot
// be opened.
Marks find_marks(const std::string& url);

// The marks as text, for failure messages.
std::string describe(const Marks& m);

// The largest distance from each flash to the beep nearest it (in µs), and
// how many flashes have no beep within `within_us`.
struct Pairing {
  std::int64_t worst_us = 0;
  int unpaired = 0;
  std::int64_t first_offset_us = 0; // beep minus flash, first and last pair
  std::int64_t last_offset_us = 0;
};
Pairing pair_marks(const Marks& m, std::int64_t within_us = 500'000);

} // namespace mp4_test
