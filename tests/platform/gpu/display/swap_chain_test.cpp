// A swap chain on a real X11 window (Xvfb in tests): a known picture is
// presented and read back from the window.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <vulkan/vulkan.h>
#include <vulkan/vulkan_xlib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/gpu/d3d11_device_context.h"
#include "support/x11_user.h"
#include "platform/gpu/dxgi_factory.h"
#include "platform/gpu/dxgi_swap_chain.h"

namespace ostrel::platform::test {
namespace {

// The smallest window the swap chain needs: a plain Xlib window.
class XlibWindow : public NativeWindow {
public:
  XlibWindow(Display* display, unsigned w, unsigned h) : display_(display), width_(w), height_(h) {
    // Away from the corner where other display tests put their windows.
    const Screen* screen = DefaultScreenOfDisplay(display);
    // Keeps the window on the screen: at a width of 1280 a 64 pixel window goes to x = 1215, and a
    // screen smaller than the window gives 0.
    const int x = std::max(0, std::min(1300, WidthOfScreen(screen) - static_cast<int>(w) - 1));
    const int y = std::max(0, std::min(700, HeightOfScreen(screen) - static_cast<int>(h) - 1));
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, w, h, 0, 0, 0);
    // Must come before the mapping; otherwise the MapNotify event is not delivered and the loop
    // below waits forever.
    XSelectInput(display, window_, StructureNotifyMask | ExposureMask);
    XMapWindow(display, window_);
    // XNextEvent sends the buffered requests and blocks. Waiting for the mapping matters because
    // XGetImage fails on a window that isn't viewable.
    for (XEvent e;;) {
      XNextEvent(display, &e);
      if (e.type == MapNotify)
        break;
    }
  }
  // The display is borrowed, so it must still be open here.
  ~XlibWindow() override { XDestroyWindow(display_, window_); }

  VkResult create_vulkan_surface(VkInstance instance, VkSurfaceKHR* surface) const override {
    // Looked up at run time because it belongs to an instance extension; the result is null when
    // the instance was created without it.
    auto create =
        reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
    if (!create)
      return VK_ERROR_EXTENSION_NOT_PRESENT;
    VkXlibSurfaceCreateInfoKHR ci{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, nullptr, 0, display_, window_};
    return create(instance, &ci, nullptr, surface);
  }
  // Reports the size given at construction; later changes of the real window are not followed.
  void client_size(std::uint32_t& w, std::uint32_t& h) const override {
    w = width_;
    h = height_;
  }
  unsigned long pixel(int x, int y) const {
    XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    // Only the 24 colour bits are kept, so the failure value ~0ul can't be mistaken for a colour.
    unsigned long p = image ? XGetPixel(image, 0, 0) & 0xffffff : ~0ul;
    if (image)
      XDestroyImage(image);
    return p;
  }

private:
  Display* display_;
  Window window_;
  unsigned width_, height_;
};

TEST(SwapChain, PresentsAKnownPictureIntoTheWindow) {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    GTEST_SKIP() << "no X display";
  // The window tests' full-screen windows cover the whole display while
  // they hold this lock; reading our window back needs it uncovered.
  window_test::DisplayLock lock("input");
  {
    // Declared first in this block and so destroyed last, after the chain, context and device that
    // use it. The block ends before the display is closed.
    XlibWindow window(display, 64, 48);
    com_ptr<ID3D11Device> device;
    com_ptr<ID3D11DeviceContext> context;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                device.put(), nullptr, context.put()),
              S_OK);
    com_ptr<IDXGIFactory> factory;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(factory.put())), S_OK);
    // Width and height 0 ask for the window's own size, which the checks on GetDesc below expect
    // to be 64 by 48.
    DXGI_SWAP_CHAIN_DESC desc{{0, 0, {0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0},
                              {1, 0},
                              DXGI_USAGE_RENDER_TARGET_OUTPUT,
                              2,
                              &window,
                              TRUE,
                              DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL,
                              0};
    com_ptr<IDXGISwapChain> chain;
    ASSERT_EQ(factory->CreateSwapChain(device.get(), &desc, chain.put()), S_OK);
    DXGI_SWAP_CHAIN_DESC got;
    chain->GetDesc(&got);
    EXPECT_EQ(got.BufferDesc.Width, 64u);
    EXPECT_EQ(got.BufferDesc.Height, 48u);

    // Left half red-ish, right half blue-ish: checks the byte order too.
    std::vector<std::uint32_t> picture(64 * 48);
    // Bytes lie in memory as red, green, blue, alpha, so 0xff1020c8 is red c8, green 20, blue 10.
    // The window gives it back as 0xc82010, and the right half's 0xffc84010 as 0x1040c8.
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        picture[y * 64 + x] = x < 32 ? 0xff1020c8u : 0xffc84010u;
    {
      // Held only within this block: the refused resize needs the reference, and the resize after
      // the picture check needs it gone.
      com_ptr<ID3D11Texture2D> back;
      ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(back.put())), S_OK);
      // The row pitch is 256 bytes, 64 pixels of 4 bytes each.
      context->UpdateSubresource(back.get(), 0, nullptr, picture.data(), 64 * 4, 0);
      EXPECT_EQ(chain->ResizeBuffers(2, 32, 32, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL)
          << "the back buffer is still held";
    }
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    // Waits for the device's own work only. The X server may show the picture later, which is why
    // the pixels are polled below.
    device->back()->executor().wait_idle();
    unsigned long left = ~0ul, right = ~0ul;
    // Tries up to 50 times, 20 ms apart, so about a second at most. The last values read stay in
    // left and right for the checks after the loop.
    for (int attempt = 0; attempt < 50; ++attempt) {
      XSync(display, False);
      // Columns 5 and 60 lie well to either side of the colour edge at x = 32.
      left = window.pixel(5, 20);
      right = window.pixel(60, 20);
      if (left == 0xc82010ul && right == 0x1040c8ul)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(left, 0xc82010ul);
    EXPECT_EQ(right, 0x1040c8ul);

    // Sizes of 0 take the window's size again and the unknown format keeps the present one. The
    // call now succeeds because the back buffer was released.
    EXPECT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    // Catches a device lost during the present after the resize, even if that call itself returned
    // success.
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  }
  XCloseDisplay(display);
}

} // namespace
} // namespace ostrel::platform::test
