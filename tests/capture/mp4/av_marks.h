#pragma once
// A flash and a beep once a second, made for a recording and found again in
// what was written: the sync checks of the recording tests and benchmark.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frames/media_interfaces.h"

namespace mp4_test {

// Media time of the marks: a flash picture and a beep start together at each
// whole second; the beep lasts this long.
constexpr std::int64_t beep_us = 100'000;

// A w x h RGBA picture: white when `time_us` falls in a flash frame of
// `frame_us`, else black; `busy` adds moving noise to its lower quarter.
ostrel::media::VideoFrame mark_picture(std::uint32_t w, std::uint32_t h, std::int64_t time_us, std::int64_t frame_us,
                                       bool busy = false);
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
  std::int64_t worst_at_us = 0; // the flash of the worst pair
};
Pairing pair_marks(const Marks& m, std::int64_t within_us = 500'000);

// A live source of marks recorded through the editor's path: a media
// manager's streamer feeding the MP4 recording sink, pictures pushed at the
// frame rate and sound into the streamer's 10-frame input as the time comes
// (after a stall both go on from the time it is, as a live source does).
struct RecordOptions {
  std::string path;
  std::uint32_t width = 320, height = 240, fps = 30;
  std::int64_t length_us = 9'000'000;
  std::int64_t picture_delay_us = 0; // added to every picture's write: a slow encoder
  std::int64_t first_picture_delay_us = 0;
  bool sound = true; // false: the streamer's sound input stays empty (no sound device)
  bool busy_pictures = false;
  // From `fall_at_us` of the source's time on, pictures come `fall_to_fps` a second (0: never).
  std::uint32_t fall_to_fps = 0;
  std::int64_t fall_at_us = 0;
};
struct Recorded {
  std::uint64_t dropped_video = 0, dropped_audio = 0;
};
// Records for `length_us` of the source's time; `progress` gets the media
// time of each picture pushed (from the pushing thread).
Recorded record_marks(const RecordOptions& options, const std::function<void(std::int64_t)>& progress = {});

// Runs record_marks in a child process killed (SIGKILL) once it has pushed
// the picture at `kill_at_us`; how much of the source's time before the kill
// is missing from the file (µs), or -1 when the child or the file failed.
std::int64_t record_marks_killed(const RecordOptions& options, std::int64_t kill_at_us);

// Runs record_marks in a child process, stopped with SIGSTOP for `stall_us`
// once it has pushed the picture at `stall_at_us` (no stall when negative);
// true when the child ended normally.
bool record_marks_in_child(const RecordOptions& options, std::int64_t stall_at_us, std::int64_t stall_us,
                           Recorded* recorded = nullptr);

} // namespace mp4_test
