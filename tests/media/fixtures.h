#pragma once
// Media files made by the `ffmpeg` command into a temporary folder, once per test program.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

#include "frames/frame.h"

namespace ostrel::media::test {

// Polls `pred` until it holds or `limit` passes.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

inline const std::filesystem::path& fixture_dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kelvo_media_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Runs ffmpeg with `args` writing `name` in the fixture folder; cached by name.
inline std::string make_media(const std::string& name, const std::string& args) {
  static std::mutex mutex;
  static std::map<std::string, std::string> made;
  std::lock_guard lock(mutex);
  if (auto it = made.find(name); it != made.end()) {
    return it->second;
  }
  const std::string path = (fixture_dir() / name).string();
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + path + "'";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("ffmpeg failed: " + command);
  }
  made[name] = path;
  return path;
}

// Gray frames whose level is 4 x the frame number (frame n of 25 fps), lossless; stereo 44.1 kHz sine.
inline std::string numbered_video(int seconds = 2) {
  return make_media("numbered_" + std::to_string(seconds) + ".mkv",
                    "-f lavfi -i color=c=black:s=64x48:r=25:d=" + std::to_string(seconds) +
                        ",format=gray,geq=lum='N*4' -f lavfi -i sine=f=440:r=44100:d=" + std::to_string(seconds) +
                        " -ac 2 -c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le -shortest");
}

// Frame number drawn into a decoded rgba8 image.
inline int frame_number(const unsigned char* rgba) { return (rgba[0] + 2) / 4; }

inline AudioDescription interleaved_s16_stereo() {
  AudioDescription d;
  d.layout = 1;
  d.bytes_per_sample_frame = 4;
  d.channel_count = 2;
  d.is_signed = 1;
  d.bits[0] = 16;
  d.bits[1] = 16;
  d.bits_count = 2;
  return d;
}

} // namespace ostrel::media::test
