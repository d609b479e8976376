// A clip played on a box and recorded from the renderer's pipe through the
// editor's own media registry: the clip read by the file source creator, its
// player and the recording's streamer on the registry's media manager, the
// sound through the play-stream mix (mixer, splitters, speakers) to the
// streamer, the destination made by the file sink creator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "app/media_assets/creators/file_sink_creator.h"
#include "app/media_assets/creators/file_source_creator.h"
#include "app/media_assets/media_assets.h"
#include "app/media_assets/play_stream_context.h"
#include "clip_recording.h"

namespace ostrel::kelvo {
namespace {

namespace fs = std::filesystem;

constexpr double block_us = 1024 * 1e6 / 48'000;

std::string temp_file(const std::string& name) {
  return (fs::temp_directory_path() / ("kelvo_editor_clip_" + std::to_string(::getpid()) + "_" + name)).string();
}

clip_test::ClipPath editor_path(const std::string& clip, const win::WriterInfo& info) {
  auto assets = std::make_shared<MediaAssets>();
  assets->set_play_stream_mix(make_default_play_stream_context());
  FileSourceCreator sources;
  auto source = sources.create("File Media Source\n" + clip, "clip", {});
  if (!source.ok) {
    throw std::runtime_error(source.error);
  }
  assets->sources().add(sources.get_name(), source.value);
  auto player = assets->create_player(source.value.source);
  if (!assets->players().add(source.value.name, player, source.value.source, false)) {
    throw std::runtime_error("the clip's player is not registered");
  }
  FileSinkCreator sinks;
  const FileSinkSettings settings{info.path, info.video, info.audio};
  auto sink = sinks.create(FileSinkCreator::write_config(settings, "show"), "show", {});
  if (!sink.ok) {
    throw std::runtime_error(sink.error);
  }
  assets->sinks().add(sinks.get_name(), sink.value);
  auto streamer = assets->create_streamer(sink.value.sink);
  if (!assets->streamers().add("show", streamer, sink.value.sink)) {
    throw std::runtime_error("the recording's streamer is not registered");
  }
  assets->update_play_stream_mix();
  return {assets, player, streamer};
}

class EditorClipSync : public ::testing::TestWithParam<bool> {};

TEST_P(EditorClipSync, PictureAndSoundComeBackTogetherAfterASlowStretch) {
  // No sound card, as on a bare desktop: the mix runs for the recording alone.
  ASSERT_EQ(::setenv("SDL_AUDIODRIVER", "no_sound_card", 1), 0);
  const std::string clip = temp_file("marks.mkv");
  clip_test::ClipRecording o;
  o.clip = clip;
  o.path = temp_file("recording.mp4");
  o.resources = KELVO_RESOURCES_DIR;
  o.rates = {30, 3, 30};
  o.segment_us = 8'000'000;
  o.make_path = editor_path;
  o.gpu_bound = GetParam();
  clip_test::make_flash_beep_clip(FFMPEG_PROGRAM, clip,
                                  static_cast<int>(o.rates.size() * o.segment_us / 1'000'000) + 10);
  std::vector<double> reached;
  std::vector<std::int64_t> starts;
  {
    std::optional<clip_test::BusyMachine> busy;
    if (o.gpu_bound) {
      busy.emplace(2);
    }
    starts = clip_test::record_clip(o, &reached);
  }
  const clip_test::SegmentOffsets found = clip_test::offsets_by_segment(o.path, starts, o.segment_us);
  if (const char* keep = std::getenv("KELVO_TEST_PICTURES")) {
    fs::copy_file(o.path, fs::path(keep) / "editor_clip_after_slow.mp4", fs::copy_options::overwrite_existing);
  }
  fs::remove(clip);
  fs::remove(o.path);
  EXPECT_EQ(found.unpaired, 0) << found.marks;
  for (std::size_t k = 0; k < o.rates.size(); ++k) {
    SCOPED_TRACE(std::to_string(k) + ": " + std::to_string(o.rates[k]) + " pictures a second");
    std::cout << o.rates[k] << " a second (" << reached[k] << " reached): worst " << found.worst_us[k] / 1000
              << " ms, mean (beep - flash) " << found.mean_us[k] / 1000 << " ms, picture ahead by at most "
              << found.lead_us[k] / 1000 << " ms\n";
    ASSERT_GE(found.worst_us[k], 0) << "no flash in the stretch: " << found.marks;
    const double interval_us = 1e6 / std::min<double>(o.rates[k], reached[k]);
    EXPECT_LE(found.worst_us[k], interval_us + block_us) << found.marks;
    EXPECT_LE(found.lead_us[k], interval_us / 2 + block_us) << found.marks;
  }
}

// The renderer waiting between frames, or its GPU work taking the interval (a scene too heavy for it).
INSTANTIATE_TEST_SUITE_P(Paced, EditorClipSync, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "by_the_gpu" : "by_the_renderer"; });

} // namespace
} // namespace ostrel::kelvo
