// A window screen fed by the render system: the picture of a tick is on the window two frames
// after it, as on a texture screen (camera, then pipe, then screen and its present).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "backend/device/i_surface_context.h"
#include "backend/graph/screen_impl.h"
#include "platform/window/x11_window.h"
#include "scene_fixture.h"
#include "support/x11_user.h"

namespace render_system_test {
namespace {

class WindowFrameTest : public SceneTest {
protected:
  // The window of a window screen `screen`, opened by the first frame.
  ::Window xid(std::uint32_t screen) {
    const backend::Screen& record = renderer->screen_service().get(screen)->get();
    ISurfaceContext* surface = record.impl->get_surface();
    return surface ? static_cast<platform::X11Window*>(surface->native_window())->xid() : 0;
  }

  // Red channel of the window's centre pixel.
  int window_red(::Window window) {
    XImage* image = XGetImage(user.display(), window, kSize / 2, kSize / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
      return -1;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<int>((pixel >> 16) & 0xFF);
  }

  // Whether the window shows a red (or not red) picture. The frame has finished on the GPU, so
  // its present has been handed to the X server; no further frame is rendered while this waits.
  // A loaded machine can take seconds to put the image up, so the wait is generous.
  bool window_shows(::Window window, bool red) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      XSync(user.display(), False);
      const int channel = window_red(window);
      if (red ? channel > 200 : (channel >= 0 && channel < 80)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  window_test::User user;
};

// Each tick lights the box in another colour; after each frame (waited for) the window shows
// the tick two frames back, never an older one.
TEST_F(WindowFrameTest, APictureReachesItsWindowTwoFramesAfterItsTick) {
  const std::uint32_t camera = add_camera();
  const std::uint32_t light = add_light();
  const std::uint32_t screen = add_screen();
  renderer->screen_service().get(screen)->get().kind = 1;
  add_pipe(camera, screen);
  const float reds[] = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
  for (std::size_t tick = 0; tick < std::size(reds); ++tick) {
    renderer->light_service().get(light)->get().color = {reds[tick], 1.0f, 1.0f};
    frame();
    system().wait_submitted();
    const ::Window window = xid(screen);
    ASSERT_NE(window, 0u);
    if (tick >= 2) {
      SCOPED_TRACE(tick);
      // Ambient 0.2 alone, or with 0.8 of diffuse under a red light.
      EXPECT_TRUE(window_shows(window, reds[tick - 2] > 0.5f));
    }
  }
}

} // namespace
} // namespace render_system_test
