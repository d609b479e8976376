// Capture sessions over a real X server: a known, changing picture captured
// from the monitor and as a (covered) window, the queue bound and resizes.

#include <gtest/gtest.h>

#include "capture/screen_capture.h"
#include "capture/screen_desktop.h"
#include "platform/input/desktop_winuser.h"
#include "support/log_capture.h"

#include "desktop_test_window.h"
#include "screen_test_support.h"
#include "support/x11_user.h"

using namespace ostrel::screen;
using desktop_test::eventually;
using desktop_test::TestWindow;
using ostrel::utils::ImgSize;
using screen_test::shows;
namespace win = ostrel::platform::desktop;

namespace {

// Waits for a captured image that shows the window's picture of `seed` at
// (x, y), keeping the newest image taken.
bool captured(IScreenCapture& capture, int x, int y, TestWindow& window, std::uint32_t seed,
              ostrel::utils::Image* last = nullptr) {
  return eventually([&] {
    auto image = capture.get_frame();
    bool ok = image && shows(*image, x, y, window, seed);
    if (last && image) {
      *last = *image;
    }
    return ok;
  });
}

} // namespace

TEST(ScreenCapture, NoPictureBeforeTheFirstFrame) {
  window_test::DisplayLock lock("input"); // no test monitor added meanwhile
  auto screen = create_monitor_screen(enumerate_monitors().at(0));
  ASSERT_NE(screen, nullptr);
  auto capture = screen->make_capture();
  EXPECT_NE(capture, screen->make_capture()); // a new capture for every call
  EXPECT_FALSE(capture->is_started());
  EXPECT_FALSE(capture->get_frame());
}

TEST(ScreenCapture, MonitorPictureFollowsTheWindowWithoutThePointer) {
  window_test::DisplayLock lock("input"); // nobody else's full-screen window on top
  TestWindow window("monitor picture capture-1", 1500, 800, 200, 150);
  test_support::LogCapture log("screen");
  auto screen = create_monitor_screen(enumerate_monitors().at(0));
  auto capture = screen->make_capture();
  capture->start();
  EXPECT_TRUE(capture->is_started());
  // The pointer over the picture: it must not be drawn into it.
  ASSERT_TRUE(win::SetCursorPos(1500 + 100, 800 + 75));
  ostrel::utils::Image last;
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    window.raise();
    window.paint(seed);
    EXPECT_TRUE(captured(*capture, 1500, 800, window, seed, &last)) << "seed " << seed;
  }
  EXPECT_EQ(last.meta.size, (ImgSize{1920, 1080}));
  EXPECT_EQ(last.meta.step, 1920u * 4);
  EXPECT_EQ(last.meta.format, ostrel::utils::pixel::rgba8);
  ostrel::utils::write_png(KELVO_SNAPSHOT_DIR "/monitor_capture.png", last);
  capture->stop();
  EXPECT_FALSE(capture->is_started());
  EXPECT_TRUE(log.has_line("DX Capture Session Start"));
  EXPECT_TRUE(log.has_line("DX Capture Session Close"));
}

TEST(ScreenCapture, CoveredWindowIsStillCapturedAndTheQueueKeepsThree) {
  TestWindow window("covered window capture-2", 1200, 100, 160, 120);
  auto screen = create_window_screen(Window_pms{"", {}, window.id()});
  ASSERT_NE(screen, nullptr);
  auto capture = screen->make_capture();
  capture->start();
  TestWindow cover("cover capture-2", 1180, 80, 220, 180);
  cover.paint(77);
  ASSERT_TRUE(eventually([&] { return static_cast<bool>(capture->get_frame()); }));
  ostrel::utils::Image last;
  for (std::uint32_t seed = 4; seed <= 6; ++seed) {
    window.paint(seed);
    EXPECT_TRUE(captured(*capture, 0, 0, window, seed, &last)) << "seed " << seed;
  }
  EXPECT_EQ(last.meta.size, (ImgSize{160, 120}));
  ostrel::utils::write_png(KELVO_SNAPSHOT_DIR "/covered_window_capture.png", last);

  // Nobody reads for a while: only the three newest wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int waiting = 0;
  while (capture->get_frame()) {
    ++waiting;
    ASSERT_LE(waiting, 4); // one more may arrive while reading
  }
  EXPECT_GE(waiting, 3);
}

TEST(ScreenCapture, ResizedWindowIsFollowed) {
  TestWindow window("resized capture-3", 1000, 700, 120, 90);
  test_support::LogCapture log("screen");
  auto screen = create_window_screen(Window_pms{"", {}, window.id()});
  auto capture = screen->make_capture();
  capture->start();
  ASSERT_TRUE(eventually([&] {
    auto image = capture->get_frame();
    return image && image->meta.size == ImgSize{120, 90};
  }));
  window.resize(180, 130);
  window.paint(9);
  EXPECT_TRUE(eventually([&] {
    auto image = capture->get_frame();
    if (!image) {
      return false;
    }
    if (image->meta.size == ImgSize{180, 130} && !shows(*image, 0, 0, window, 9)) {
      window.paint(9); // drawn before the server gave the new size
    }
    return shows(*image, 0, 0, window, 9);
  }));
  EXPECT_EQ(capture->size(), (ImgSize{180, 130}));
  EXPECT_TRUE(log.has_line("Screen Capture Resize"));
}
