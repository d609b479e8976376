// Swap chains of window surfaces: back buffer and depth handles, present to
// the window, and following a resize.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <X11/Xutil.h>

#include "backend/device/creation_helpers.h"
#include "backend/device/device_dx11.h"
#include "backend/device/surface_context.h"
#include "backend/device/swap_chain_dx11.h"
#include "device_test_support.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;

class SwapChainTest : public testing::Test {
protected:
  // Handling events for at least 40 ms (20 rounds of 2 ms) lets the new window settle before the
  // chain is made for it. The device needs no set-up here, as members are constructed before this
  // body runs.
  SwapChainTest() {
    surface = create_surface_context({"Swap Chain Test", 160, 120, 1, std::nullopt});
    xid = device_test::xid_of(surface->native_window());
    for (int i = 0; i < 20; ++i) {
      poll_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    chain = std::static_pointer_cast<SwapChainDX11>(device.create_swap_chain(surface.get()));
  }

  // Takes exactly four floats, since the parameter is a reference to an array. The view is made
  // before the lock is taken, so the group's mutex is held just for the call on the shared
  // context.
  void clear_back_buffer(const float (&colour)[4]) {
    auto back = chain->get_back_buffer();
    auto rtv = make_render_target_view(device.native_device(), device.textures.native(back->id).get());
    std::lock_guard lock(device.group.mutex);
    device.group.context->ClearRenderTargetView(rtv.get(), colour);
  }

  // Asks the X server rather than the chain, so it sees what the window really shows. A failed
  // read gives 0, the same as black, so a test must look for another colour. The mask drops
  // everything above the 24 colour bits.
  unsigned long window_pixel(int x, int y) {
    XImage* image = XGetImage(user.display(), xid, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
      return 0;
    }
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p & 0xFFFFFF;
  }

  // Members are destroyed in reverse order: the chain goes before its surface, the surface before
  // the device, and the X connection last.
  device_test::User user;
  DeviceDX11 device;
  std::unique_ptr<ISurfaceContext> surface;
  ::Window xid = 0;
  std::shared_ptr<SwapChainDX11> chain;
};

TEST_F(SwapChainTest, HandlesStayWhileTheSizeStays) {
  ASSERT_TRUE(chain);
  auto back = chain->get_back_buffer();
  EXPECT_EQ(chain->get_back_buffer(), back);
  EXPECT_EQ(back->name, "Swap Chain Bck");
  const auto targets = chain->targets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].texture, back.get());
  EXPECT_EQ(targets[0].level, 0u);
  const SurfaceSize client = surface->client_size();
  EXPECT_EQ(chain->size(), std::make_pair(client.width, client.height));
  auto depth = chain->get_depth_texture();
  EXPECT_EQ(chain->get_depth_texture(), depth);
  EXPECT_EQ(depth->name, "Swap_Chain Target");
  EXPECT_EQ(device.textures.native(depth->id)->desc().Format, platform::DXGI_FORMAT_D24_UNORM_S8_UINT);
}

TEST_F(SwapChainTest, PresentShowsTheBackBuffer) {
  device_test::DisplayLock lock("input");
  // Away from the corner where the other display tests put their windows.
  XMoveWindow(user.display(), xid, 700, 500);
  // The window has to be on top, as the content read from a covered part of a window is undefined.
  XRaiseWindow(user.display(), xid);
  XSync(user.display(), False);
  const float red[4] = {1, 0, 0, 1};
  bool shown = false;
  // Showing the picture may take a while, so the loop tries up to 50 times with 20 ms between,
  // about a second in all.
  for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
    clear_back_buffer(red);
    chain->present();
    poll_events();
    XSync(user.display(), False);
    shown = window_pixel(80, 60) == 0xFF0000;
    if (!shown) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_TRUE(shown);
}

TEST_F(SwapChainTest, PresentFollowsAResize) {
  device_test::LogCapture log("device");
  auto back = chain->get_back_buffer();
  auto depth = chain->get_depth_texture();
  chain->present();
  XResizeWindow(user.display(), xid, 200, 150);
  XSync(user.display(), False);
  // Presenting before the surface reports 200 x 150 could still use the old size, so the test
  // waits for it first.
  ASSERT_TRUE(device_test::pump_until([] { poll_events(); },
                                      [&] {
                                        return surface->client_size() == SurfaceSize{200, 150};
                                      }));
  chain->present();
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Swap Chain Buffers Resize"), lines.end());
  EXPECT_EQ(chain->size(), std::make_pair(200u, 150u));
  EXPECT_EQ(chain->get_back_buffer(), back);
  EXPECT_EQ(back->views[0].meta.size, (utils::ImgSize{200, 150}));
  auto resized_depth = chain->get_depth_texture();
  // The local `depth` keeps the old texture alive, so a new one can't reuse its address and look
  // equal. The back buffer behaves differently: its handle stays and only the size in its view
  // changes.
  EXPECT_NE(resized_depth, depth);
  EXPECT_EQ(resized_depth->views[0].meta.size, (utils::ImgSize{200, 150}));
}

} // namespace
