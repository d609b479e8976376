// A clip's picture and its sound in a recording made from the renderer, as
// the editor records a show, while the renderer's frame rate changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "clip_recording.h"

namespace clip_test {
namespace {

namespace fs = std::filesystem;

constexpr double block_us = 1024 * 1e6 / 48'000;

std::string temp_file(const std::string& name) {
  return (fs::temp_directory_path() / ("kelvo_clip_" + std::to_string(::getpid()) + "_" + name)).string();
}

// The clip on a box, recorded while the renderer draws 30, then 11, then 3 pictures a second: in each stretch
// every beep is within one of that stretch's frame intervals (and a block of sound) of its flash: a picture
// shows the scene as it was when the frame took it, however long the drawing and the read-back took after.
TEST(ClipSync, APlayingClipsPictureAndSoundStayWithinAFrameWhileTheFrameRateChanges) {
  const std::string clip = temp_file("marks.mkv");
  make_flash_beep_clip(FFMPEG_PROGRAM, clip, 20);
  ClipRecording o;
  o.clip = clip;
  o.path = temp_file("recording.mp4");
  o.resources = KELVO_RESOURCES_DIR;
  o.rates = {30, 11, 3};
  o.segment_us = 4'000'000;
  std::vector<double> reached;
  const std::vector<std::int64_t> starts = record_clip(o, &reached);
  const SegmentOffsets found = offsets_by_segment(o.path, starts, o.segment_us);
  if (const char* keep = std::getenv("KELVO_TEST_PICTURES")) {
    fs::copy_file(o.path, fs::path(keep) / "clip_on_a_box.mp4", fs::copy_options::overwrite_existing);
  }
  fs::remove(clip);
  fs::remove(o.path);
  EXPECT_EQ(found.unpaired, 0) << found.marks;
  for (std::size_t k = 0; k < o.rates.size(); ++k) {
    SCOPED_TRACE(std::to_string(o.rates[k]) + " pictures a second");
    std::cout << o.rates[k] << " a second (" << reached[k] << " reached): worst " << found.worst_us[k] / 1000
              << " ms, mean (beep - flash) " << found.mean_us[k] / 1000 << " ms\n";
    ASSERT_GE(found.worst_us[k], 0) << "no flash in the stretch: " << found.marks;
    // The interval of the frames really drawn (a loaded machine may not keep up with the rate asked for), and
    // the mixer's block of sound (1024 samples), by which the sound's own times go.
    EXPECT_LE(found.worst_us[k], 1e6 / std::min<double>(o.rates[k], reached[k]) + block_us) << found.marks;
  }
}

} // namespace
} // namespace clip_test
