#pragma once
// A flash-and-beep clip played on a box in a scene and recorded from the
// renderer's pipe, as the editor records a show: the clip's picture reaches
// the recording through the drawing, the pipe's copy and the read-back, its
// sound through the mixer and a splitter to the recording's streamer. The
// renderer draws at rates forced one after the other.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "base/image.h"
#include "capture/mp4_url_sink.h"
#include "frames/media_interfaces.h"

namespace ostrel::backend {
class Filter;
class RendererImpl;
} // namespace ostrel::backend

namespace clip_test {

// The clip's marks: white pictures and a 1 kHz beep together for the first
// `flash_us` of every second, black and silence for the rest.
constexpr std::int64_t flash_us = 400'000;

// Makes the clip with the `ffmpeg` command (`program`): 320 x 240 at 30
// pictures a second with 48 kHz stereo sound, `seconds` long. Throws
// std::runtime_error when the command fails.
void make_flash_beep_clip(const std::string& program, const std::string& path, int seconds);

// A camera looking along +z from z = `camera_z`, a white light along its view, a texture screen of
// `screen_size` and the pipe between them ended by `recorder`: the editor's Screen Display camera, recorded.
void add_recorded_camera(ostrel::backend::RendererImpl& renderer, const ostrel::utils::ImgSize& camera_size,
                         float camera_z, const ostrel::utils::ImgSize& screen_size,
                         std::unique_ptr<ostrel::backend::Filter> recorder);

// The clip's player and the recording's streamer, joined so that the player's
// sound reaches the streamer's first audio sink; `keep` holds what that path
// needs alive (managers, mixers) until the recording has ended.
struct ClipPath {
  std::shared_ptr<void> keep; // first, so that it goes last
  std::shared_ptr<ostrel::media::IMediaPlayer> player;
  std::shared_ptr<ostrel::media::IMediaStreamer> streamer;
};
using MakePath = std::function<ClipPath(const std::string& clip, const ostrel::kelvo::win::WriterInfo& info)>;

// One media manager, the mixer and a splitter, as the editor's path was
// first laid out.
ClipPath plain_path(const std::string& clip, const ostrel::kelvo::win::WriterInfo& info);

// While it lives, the calling thread and every thread started meanwhile run
// on `cores` of the allowed cores, with twice as many threads spinning on
// them: the media workers, the renderer and the GPU's job thread wait for the
// processor as they do beside a scene that keeps every core busy.
class BusyMachine {
public:
  explicit BusyMachine(int cores);
  ~BusyMachine();
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

private:
  cpu_set_t before_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

struct ClipRecording {
  std::string clip;      // made by make_flash_beep_clip
  std::string path;      // the recording
  std::string resources; // the folder of the shader description file
  // Pictures a second the renderer draws, for `segment_us` each, in turn.
  std::vector<int> rates;
  std::int64_t segment_us = 3'000'000;
  std::uint32_t width = 160, height = 120;
  // The rate is held by the GPU's work taking the frame interval rather than by the renderer waiting between
  // frames.
  bool gpu_bound = false;
  MakePath make_path = plain_path;
};

// Records; returns the recording's time at which each segment began (µs),
// and in `reached` (when given) the pictures a second the renderer really
// drew in each. Throws std::runtime_error when the scene or the recording
// cannot be made.
std::vector<std::int64_t> record_clip(const ClipRecording& options, std::vector<double>* reached = nullptr);

// Largest distance from a flash to its beep in the recording `path` within
// each segment (-1 where a segment has no flash away from its edges), and the
// flashes with no beep within half a second.
struct SegmentOffsets {
  std::vector<std::int64_t> worst_us;
  std::vector<std::int64_t> mean_us; // beep minus flash, mean over the segment
  // The most a beep comes after its flash (the picture ahead of the sound), over the segment.
  std::vector<std::int64_t> lead_us;
  int unpaired = 0;
  std::string marks; // the marks found, for failure messages
};
SegmentOffsets offsets_by_segment(const std::string& path, const std::vector<std::int64_t>& starts_us,
                                  std::int64_t segment_us);

} // namespace clip_test
