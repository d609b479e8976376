// A playing player runs its chain on the media threads while the user-interface thread switches filters off
// and on and replaces the chain: the frames follow the switch, and nothing is torn.

#include <gtest/gtest.h>

#include "app/ui/filter_chain.h"
#include "tests/app/ui/ui-filters/filter_fixtures.h"

namespace ostrel::kelvo {
namespace {

// The alpha of pixel (40, 30) of the newest decoded frame; empty until one has arrived.
std::optional<int> probe_alpha(media::IVideoSource& source) {
  std::optional<media::VideoFrame> frame = source.read_frame();
  if (!frame || !frame->payload || frame->meta.time_stamp <= 0) {
    return std::nullopt;
  }
  const utils::Image& image = *frame->payload;
  return image.data[30 * image.meta.step + 40 * 4 + 3];
}

TEST(FilterThreads, FramesFollowTheEnableSwitchWhileThePlayerRuns) {
  test::ShippedFilters plugins;
  // Long enough to outlast the test on a loaded machine: an ended clip brings no new frames to probe.
  test::RealVideo video(120);
  media::IVideoSource& source = video.source();
  // Keeps only the top left 8 x 8 pixels; the probe pixel becomes transparent.
  const nlohmann::json crop = test::chain_of({test::entry(test::crop_1, test::crop_settings(0, 0, 8, 8))});
  ASSERT_TRUE(apply_filter_chain(crop, source, *plugins.creator).applied);
  video.player->play();
  ASSERT_TRUE(media::test::eventually([&] { return probe_alpha(source) == 0; }));

  test::plugin_filter(source, 0).enabled = false;
  ASSERT_TRUE(media::test::eventually([&] { return probe_alpha(source) == 255; })) << "passed through unchanged";
  test::plugin_filter(source, 0).enabled = true;
  ASSERT_TRUE(media::test::eventually([&] { return probe_alpha(source) == 0; }));

  // The user keeps working the switches and reloading the chain while frames run.
  for (int i = 0; i < 400; ++i) {
    TVideoFilter& filter = test::plugin_filter(source, 0);
    filter.enabled = !filter.enabled;
    if (i % 40 == 0) {
      apply_filter_chain(test::chain_of({test::entry(test::crop_1, test::crop_settings(0, 0, 8 + i / 40, 8)),
                                         test::entry(test::chroma, test::chroma_settings(0, 255, 0, 10))}),
                         source, *plugins.creator);
    }
    (void)probe_alpha(source);
  }
  test::plugin_filter(source, 0).enabled = true;
  test::plugin_filter(source, 1).enabled = false;
  ASSERT_TRUE(media::test::eventually([&] { return probe_alpha(source) == 0; }));
  video.player->stop();
}

} // namespace
} // namespace ostrel::kelvo
