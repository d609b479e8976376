// The frame-rate meter against an injected clock.

#include <memory>

#include <gtest/gtest.h>

#include "app/widgets/fps_meter.h"
#include "engine/engine_clock.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace ostrel::kelvo {
namespace {

TEST(FPSMeter, SamplesEveryFifthFrameAndShowsInfinityForAZeroInterval) {
  std::int64_t now = 1'000'000'000;
  engine::set_clock([&now] { return now; });
  test::ImGuiHarness ui;
  FPSMeter meter("FPS Meter");
  meter.set_rect(WindowRect{0, 0, 300, 80}); // a sized window shows from its first frame
  auto frame = [&] {
    now += 20'000'000; // 50 frames a second
    ui.frame([&] { meter.run(); });
  };
  frame(); // the first sample covers one frame since construction: 20 ms over 5
  EXPECT_TRUE(ui.shows("FPS 250.000000"));
  for (int i = 0; i < 4; ++i) {
    frame();
    EXPECT_TRUE(ui.shows("FPS 250.000000")) << "unchanged until the sixth frame";
  }
  frame();
  EXPECT_TRUE(ui.shows("FPS 50.000000"));

  FPSMeter still("Still");
  still.set_rect(WindowRect{0, 100, 300, 80});
  ui.frame([&] { still.run(); }); // no time since construction
  EXPECT_TRUE(ui.shows("FPS inf"));
  engine::set_clock({});
}

} // namespace
} // namespace ostrel::kelvo
