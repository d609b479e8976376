// A window screen fed by the render system: the picture of a tick is on the window one frame
// after it (the camera draws it, and the next frame pipes it and presents it), also when the window
// shows a texture screen through a pipe of its own, as the editor's window shows its Screen Display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "backend/device/i_surface_context.h"
#include "backend/graph/screen_impl.h"
#include "backend/pass_base/filter.h"
#include "backend/passes/texture_copy_pass.h"
#include "platform/window/x11_window.h"
#include "scene_fixture.h"
#include "support/x11_user.h"

namespace render_system_test {
namespace {

// Draws a picture of its own from a texture screen's texture, as the editor's user interface draws
// its Screen Display.
class ShowsScreen final : public Filter {
public:
  ShowsScreen(RendererImpl& renderer, std::uint32_t screen) : renderer_(renderer), screen_(screen) {}
  void init(std::unique_ptr<IFilterCommon>&& common) override { common_ = std::move(common); }
  bool reads_input() const override { return false; }
  PassTarget process(const Camera&, const backend::Screen&, const PassTarget&) override {
    const auto texture = renderer_.screen_service().get(screen_)->get().get_texture();
    if (!texture || !common_) {
      return {};
    }
    if (!copy_) {
      copy_ = std::make_unique<tex_utils::TextureCopyPass>(common_->get_device());
      target_ = common_->get_device().create_immediate_context()->create_texture(
          "shown", test_support::texture_desc(kSize, kSize), false);
    }
    copy_->execute();
    copy_->copy(texture, target_, std::nullopt);
    return {{target_}, nullptr};
  }

private:
  RendererImpl& renderer_;
  std::uint32_t screen_;
  std::unique_ptr<IFilterCommon> common_;
  std::unique_ptr<tex_utils::TextureCopyPass> copy_;
  std::shared_ptr<Texture> target_;
};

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
// the tick one frame back, never an older one: straight from the camera's pipe, and through a
// texture screen that a second pipe draws into the window.
TEST_F(WindowFrameTest, APictureReachesItsWindowOneFrameAfterItsTick) {
  for (const bool through_texture : {false, true}) {
    SCOPED_TRACE(through_texture ? "through a texture screen" : "straight");
    const std::uint32_t camera = add_camera();
    const std::uint32_t light = add_light();
    const std::uint32_t window_screen = add_screen();
    renderer->screen_service().get(window_screen)->get().kind = 1;
    if (through_texture) {
      const std::uint32_t texture_screen = add_screen();
      add_pipe(camera, texture_screen);
      // Made after the camera's pipe, as the editor's user interface is made after its pipe.
      const std::uint32_t shown = add_pipe(camera, window_screen);
      renderer->pipe_service().get(shown)->get().add_filter(std::make_unique<ShowsScreen>(*renderer, texture_screen));
    } else {
      add_pipe(camera, window_screen);
    }
    const float reds[] = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    for (std::size_t tick = 0; tick < std::size(reds); ++tick) {
      renderer->light_service().get(light)->get().color = {reds[tick], 1.0f, 1.0f};
      frame();
      system().wait_submitted();
      const ::Window window = xid(window_screen);
      ASSERT_NE(window, 0u);
      if (tick >= 2) {
        SCOPED_TRACE(tick);
        // Ambient 0.2 alone, or with 0.8 of diffuse under a red light.
        EXPECT_TRUE(window_shows(window, reds[tick - 1] > 0.5f));
      }
    }
    renderer.reset();
    renderer = std::make_unique<RendererImpl>(*device, KELVO_RESOURCES_DIR "/materials.json");
  }
}

} // namespace
} // namespace render_system_test
