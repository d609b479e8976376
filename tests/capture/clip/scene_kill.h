#pragma once
// A scene recorded as the editor records a show, in a process of its own that
// is killed: the renderer draws a box whose face carries, as black and white
// stripes, the moment the frame took the scene; its pipe's recorder reads the
// picture back into a streamer writing an MP4 file with the editor's 720p
// settings, with a sound track fed at the sound's pace. What the file lacks
// before the kill is read from the stripes of its last picture.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/image.h"

namespace clip_test {

struct SceneRate {
  double fps = 3;
  std::int64_t for_us = 0; // how long the renderer draws at `fps` (the last stretch: until killed)
};

struct SceneRecording {
  std::string path;      // the recording
  std::string resources; // the folder of the shader description file
  // The texture screen the pipe draws to, as the editor's Screen Display is: smaller than the 720p recording,
  // the camera is drawn at the recording's size; larger, at the screen's, and rescaled for the recording.
  std::uint32_t screen_width = 960, screen_height = 540;
  std::vector<SceneRate> rates{{3, 0}};
  // Steady-clock microseconds the marks count from (the parent's, so that it can compare its kill with them).
  std::int64_t epoch_us = 0;
};

// Draws and records until the process is killed (or `until_us` after the
// epoch, when positive); `drawn` gets the mark of each frame drawn. Throws
// std::runtime_error when the scene or the recording cannot be made.
void record_scene(const SceneRecording& options, std::int64_t until_us, void (*drawn)(std::int64_t mark_us));

// The mark (µs after the epoch, in whole milliseconds) a decoded rgb8
// picture of the scene carries, or none when its stripes do not read.
std::optional<std::int64_t> read_scene_mark(const ostrel::utils::Image& rgb);

struct SceneKill {
  std::int64_t killed_at_us = -1;  // after the epoch
  std::int64_t last_mark_us = -1;  // of the last picture that decodes
  std::int64_t lost_us = -1;       // killed_at_us - last_mark_us
  std::int64_t last_drawn_us = -1; // the mark of the last frame the child reported drawn
  double fps_before_kill = 0;      // frames drawn a second in the last second before the kill
  std::size_t pictures = 0;        // in the file
  std::string failure;             // why no loss could be measured; empty when measured
};

// Runs `program` (the scene recorder) with `options` and kills it (SIGKILL)
// `delay_us` after it has drawn a frame `kill_at_us` or more after the first
// frame of its rates; reads the file.
SceneKill record_scene_killed(const std::string& program, SceneRecording options, std::int64_t kill_at_us,
                              std::int64_t delay_us = 0);

// The recorder's command line, and its reading.
std::vector<std::string> scene_arguments(const SceneRecording& options);
SceneRecording parse_scene_arguments(int argc, char** argv);

} // namespace clip_test
