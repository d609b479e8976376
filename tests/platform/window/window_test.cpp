/*
 * Drives the Win32-style window calls from one side and a second X connection from the other, and
 * checks that each side sees what the other did. A test makes a TestWindow, whose procedure stores
 * messages in its recorder, while a User sends input and requests or reads back window properties.
 * What the User sends reaches the recorder only once the window's own thread pumps its queue, so
 * such tests wait in pump_until before they assert. Calls made directly on the window, such as
 * setting an icon or changing styles, are mostly checked through properties without pumping.
 */
#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include <ostream>

#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/Xutil.h>

#include "platform/window/win32_gdi.h"
#include "window_harness.h"

#define VK_USE_PLATFORM_XLIB_KHR
#include <vulkan/vulkan.h>

using namespace window_test;

namespace {

RECT window_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// Viewable means that the window and all its ancestors are mapped. Call it with live windows only:
// a destroyed one raises an X error, and Xlib's default handler ends the process.
bool viewable(User& user, ::Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(user.display(), w, &a) && a.map_state == IsViewable;
}

// The icon as the program makes it: a bottom-up 32-bit DIB filled with BGRA
// from a vertically flipped copy of the RGBA image, a mask, an icon.
HICON make_icon(const std::vector<std::uint8_t>& rgba, int width, int height) {
  // The masks put blue in the lowest byte, so in little-endian memory a pixel is B, G, R, A. The
  // positive height makes the DIB bottom-up: its first row in memory is the bottom row of the
  // picture.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = width;
  header.bV5Height = height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  HDC dc = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  if (!colour || !mask) {
    return nullptr;
  }
  auto* out = static_cast<std::uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    // Undoes the bottom-up order: for a height of 2, DIB row 0 reads image row 1 and DIB row 1
    // reads image row 0. The cast comes first so that the product is computed in size_t.
    const std::uint8_t* row = rgba.data() + static_cast<std::size_t>(height - 1 - y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + x * 4;
      std::uint8_t* q = out + (static_cast<std::size_t>(y) * width + x) * 4;
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = p[3];
    }
  }
  // The bitmaps are deleted right after this while the caller goes on using the icon, so the icon
  // must not depend on them.
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

// The property holds width, height, then one ARGB value per pixel from the top row down. The green
// pixel 0, 255, 0, 128 must therefore arrive as 0x8000FF00, in second place, although the DIB was
// filled bottom row first.
TEST(Window, IconReachesTheDesktopAsArgbRows) {
  User user;
  TestWindow window("Icon Window", 10, 10, 200, 100);
  // 2 x 2 RGBA, top row red then green (half transparent), bottom row blue then white.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255};
  HICON icon = make_icon(rgba, 2, 2);
  ASSERT_NE(icon, nullptr);
  SendMessageW(window.hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  // Both sizes get the same icon, yet the property is expected to hold a single 2 x 2 image, so
  // the picture must not be listed twice.
  SendMessageW(window.hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  const std::vector<long> expected = {2, 2, 0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0xFFFFFFFF};
  EXPECT_EQ(user.property(window.xid(), "_NET_WM_ICON"), expected);
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(user.display(), window.xid(), &name));
  EXPECT_STREQ(name, "Icon Window");
  XFree(name);
  EXPECT_EQ(user.property(window.xid(), "_NET_WM_PID"), std::vector<long>{getpid()});
  EXPECT_TRUE(DestroyIcon(icon));
  // A second destroy must report failure, which shows that the first one really retired the
  // handle.
  EXPECT_FALSE(DestroyIcon(icon));
}

TEST(Window, BadIconBitmapsAreRefused) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = 4;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  // Starts out non-null so that the check below can tell that the refused call itself wrote null.
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(GetDC(nullptr), &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  HBITMAP mask = CreateBitmap(2, 2, 1, 1, nullptr);
  HBITMAP other = CreateBitmap(4, 4, 1, 32, nullptr);
  // The mask is 2 x 2 and the colour bitmap 4 x 4; an icon needs both to be the same size.
  ICONINFO mismatched{TRUE, 0, 0, mask, other};
  EXPECT_EQ(CreateIconIndirect(&mismatched), nullptr);
  // The refused icon must leave the bitmaps with the caller, so the first delete still succeeds
  // and only the repeated one fails.
  EXPECT_TRUE(DeleteObject(mask));
  EXPECT_FALSE(DeleteObject(mask));
  DeleteObject(other);
}

TEST(Window, CloseRequestAsksTheProcedureAndOnlyTheDefaultProcedureCloses) {
  User user;
  TestWindow window("Close Window", 10, 10, 200, 100);
  user.request_close(window.xid());
  ASSERT_TRUE(pump_until([&] { return !window.recorder.of(WM_CLOSE).empty(); }));
  // That nothing was destroyed can be judged only after the queue has drained; otherwise a late
  // WM_DESTROY would go unnoticed.
  pump_idle();
  EXPECT_TRUE(IsWindow(window.hwnd()));
  EXPECT_TRUE(viewable(user, window.xid()));
  EXPECT_TRUE(window.recorder.of(WM_DESTROY).empty());

  // Copied now because xid() reads the window object, which is gone once the window is destroyed.
  const ::Window xid = window.xid();
  window.recorder.close_destroys = true;
  user.request_close(xid);
  ASSERT_TRUE(pump_until([&] { return !window.recorder.of(WM_DESTROY).empty(); }));
  EXPECT_FALSE(IsWindow(window.hwnd()));
  XWindowAttributes a{};
  // Settles everything still pending on this connection under the normal handler, so the silent
  // one below covers just the one query.
  XSync(user.display(), False);
  // Asking about a destroyed window raises BadWindow, and the default handler would end the test
  // program. The query waits for its reply, so the error has arrived before the old handler is put
  // back.
  auto* old_handler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  EXPECT_FALSE(XGetWindowAttributes(user.display(), xid, &a));
  XSetErrorHandler(old_handler);
}

TEST(Window, SameTitleWindowsShareTheirClassAndOutliveEachOther) {
  User user;
  auto first = std::make_unique<TestWindow>("Twin", 10, 10, 100, 100);
  WNDCLASSA wc{};
  wc.lpfnWndProc = recording_proc;
  wc.lpszClassName = "Twin_class";
  EXPECT_EQ(RegisterClassA(&wc), 0); // already there
  HWND second = CreateWindowExA(0, "Twin_class", "Twin", WS_OVERLAPPEDWINDOW, 200, 10, 100, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(second, nullptr);
  Recorder recorder;
  // The procedure finds its recorder through the window's user data. The recorder must therefore
  // outlive the window, which is destroyed further down while the recorder is still in scope.
  SetWindowLongPtrA(second, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&recorder));
  ShowWindow(second, SW_SHOWNORMAL);
  first.reset(); // its class stays: the second window still uses it
  // A class cannot be unregistered while one of its windows exists. The same call succeeds below,
  // after the second window is destroyed.
  EXPECT_FALSE(UnregisterClassA("Twin_class", GetModuleHandleA(nullptr)));
  user.send_motion(static_cast<X11Window*>(second)->xid(), 7, 9);
  ASSERT_TRUE(pump_until([&] { return !recorder.of(WM_MOUSEMOVE).empty(); }));
  EXPECT_TRUE(DestroyWindow(second));
  EXPECT_TRUE(UnregisterClassA("Twin_class", GetModuleHandleA(nullptr)));
  EXPECT_EQ(CreateWindowExA(0, "Twin_class", "Twin", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// A window belongs to the thread that made it: its messages arrive in that thread's queue, and
// only that thread may destroy it. The recorder stays private to the worker, which passes its
// findings to the main thread through atomics.
TEST(Window, WindowOfASecondThreadIsPumpedThere) {
  User user;
  std::promise<::Window> created;
  std::atomic<bool> got_post{false}, got_move{false}, stop{false};
  std::atomic<HWND> handle{nullptr};
  std::thread worker([&] {
    TestWindow window("Worker Window", 300, 300, 160, 120);
    // Stored before the promise is fulfilled, so once the main thread has the X id it also sees a
    // valid handle.
    handle = window.hwnd();
    created.set_value(window.xid());
    // The five-second limit outlasts the main thread's two-second wait, so the window is still
    // alive while the main thread tests it. Normally stop ends the pump first.
    pump_until(
        [&] {
          got_move = got_move || !window.recorder.of(WM_MOUSEMOVE).empty();
          got_post = got_post || !window.recorder.of(WM_USER + 7).empty();
          return stop.load();
        },
        std::chrono::seconds(5));
  });
  const ::Window xid = created.get_future().get();
  // The main thread's queue never sees the worker's messages.
  user.send_motion(xid, 11, 12);
  EXPECT_TRUE(PostMessageA(handle, WM_USER + 7, 1, 2));
  EXPECT_FALSE(DestroyWindow(handle)); // not this thread's window
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!(got_move && got_post) && std::chrono::steady_clock::now() < end) {
    MSG msg;
    // Peeking for the worker's window from here must find nothing, even while messages for it are
    // on their way.
    EXPECT_FALSE(PeekMessageA(&msg, handle, 0, 0, PM_REMOVE));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  worker.join();
  EXPECT_TRUE(got_move);
  EXPECT_TRUE(got_post);
  // The worker's TestWindow was destroyed when its lambda returned, before join came back.
  EXPECT_FALSE(IsWindow(handle));
}

// One display mode: show is the command given to ShowWindow, and covers_monitor picks whether the
// window must fill the screen or keep its size. GoogleTest finds PrintTo by argument lookup and
// prints the name instead of raw bytes.
struct ModeCase {
  const char* name;
  int show;
  bool covers_monitor;
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class ModeSwitch : public testing::TestWithParam<ModeCase> {};

// The program's switch: save placement and styles, drop caption and frame,
// add popup and top-most, show; then restore both styles, show normal and
// put the placement back.
TEST_P(ModeSwitch, EnteringAndLeavingRestoresThePlacement) {
  DisplayLock lock("input"); // a full-screen window would cover the pointer
  User user;
  TestWindow window("Mode Window", 40, 50, 320, 200);
  const HWND hwnd = window.hwnd();
  const RECT before = window_rect(hwnd);
  ASSERT_EQ(before.left, 40);
  ASSERT_EQ(before.top, 50);

  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
  const auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  // WS_CAPTION consists of two bits, so the masked value is compared with the whole constant; a
  // non-zero test would accept a mere border.
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>((style & ~(WS_MAXIMIZE | WS_CAPTION | WS_THICKFRAME)) | WS_POPUP));
  SetWindowLongA(hwnd, GWL_EXSTYLE, static_cast<LONG>((ex_style & ~WS_EX_WINDOWEDGE) | WS_EX_TOPMOST));
  ShowWindow(hwnd, GetParam().show);

  const std::vector<long> motif = user.property(window.xid(), "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  // The hints are laid out as flags, functions, decorations, so index 2 is the decoration field: 0
  // asks for none, and 1, expected after the return, asks for all.
  EXPECT_EQ(motif[2], 0) << "no decorations";
  const Atom above = XInternAtom(user.display(), "_NET_WM_STATE_ABOVE", False);
  const auto* native = static_cast<const X11Window*>(hwnd);
  EXPECT_TRUE(native->has_state(above));
  RECT client{};
  if (GetParam().covers_monitor) {
    // The full-screen size is not taken for granted when ShowWindow returns; the test pumps until
    // a WM_SIZE reports it before reading the client area.
    ASSERT_TRUE(pump_until([&] { return !window.recorder.of(WM_SIZE).empty(); }));
    EXPECT_EQ(window.recorder.of(WM_SIZE).back().wparam, SIZE_MAXIMIZED);
    GetClientRect(hwnd, &client);
    const Screen* screen = DefaultScreenOfDisplay(user.display());
    EXPECT_EQ(client.right, WidthOfScreen(screen));
    EXPECT_EQ(client.bottom, HeightOfScreen(screen));
    EXPECT_EQ(window_rect(hwnd).left, 0);
  } else {
    // Borderless changes the styles only, so the client area must keep the 320 x 200 the window
    // was made with.
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
  }

  // The styles go back before the placement, so that the saved rectangle is applied to a window
  // that has its frame again.
  SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style));
  SetWindowLongA(hwnd, GWL_EXSTYLE, static_cast<LONG>(ex_style));
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetWindowPlacement(hwnd, &placement);
  pump_idle();
  const RECT after = window_rect(hwnd);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(user.property(window.xid(), "_MOTIF_WM_HINTS")[2], 1);
  EXPECT_FALSE(native->has_state(above));
  // The saved style was read before maximising, and the normal show must not leave the maximised
  // bit behind.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_MAXIMIZE, 0u);
  if (GetParam().covers_monitor) {
    EXPECT_EQ(window.recorder.of(WM_SIZE).back().wparam, SIZE_RESTORED);
  }
}

// The case name becomes the test name's suffix, where GoogleTest wants letters, digits and
// underscores, hence full_screen.
INSTANTIATE_TEST_SUITE_P(Modes, ModeSwitch,
                         testing::Values(ModeCase{"full_screen", SW_SHOWMAXIMIZED, true},
                                         ModeCase{"borderless", SW_SHOWNORMAL, false}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// Xvfb's one screen has no monitors of its own beyond the screen: the primary monitor is the whole screen.
TEST(Window, ScreenMetricsAreThePrimaryMonitorsSize) {
  User user;
  const Screen* screen = DefaultScreenOfDisplay(user.display());
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), WidthOfScreen(screen));
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), HeightOfScreen(screen));
  EXPECT_EQ(GetSystemMetrics(2), 0);
}

TEST(Window, VulkanSurfaceAndScreenshot) {
  User user;
  TestWindow window("Surface Window", 0, 0, 256, 128);
  // A surface can be made only from an instance that enabled these extensions, so they must be
  // named before the instance exists.
  const char* extensions[] = {window_surface_extensions[0], window_surface_extensions[1]};
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.enabledExtensionCount = 2;
  info.ppEnabledExtensionNames = extensions;
  VkInstance instance = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  const NativeWindow* native = window.hwnd();
  ASSERT_EQ(native->create_vulkan_surface(instance, &surface), VK_SUCCESS);

  // The usual two calls: the first gets the number of devices, the second fills a list of that
  // size.
  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  ASSERT_GT(count, 0u);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance, &count, devices.data());
  VkSurfaceCapabilitiesKHR caps{};
  ASSERT_EQ(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(devices[0], surface, &caps), VK_SUCCESS);
  std::uint32_t w = 0, h = 0;
  native->client_size(w, h);
  EXPECT_EQ(w, 256u);
  EXPECT_EQ(h, 128u);
  // For an X11 surface Vulkan reports the window's current size as the extent, so it must agree
  // with client_size.
  EXPECT_EQ(caps.currentExtent.width, w);
  EXPECT_EQ(caps.currentExtent.height, h);
  // Vulkan requires the surface to be destroyed before its instance.
  vkDestroySurfaceKHR(instance, surface, nullptr);
  vkDestroyInstance(instance, nullptr);

  // XGetImage fails unless the window is viewable and the rectangle lies wholly on the screen,
  // which is why the window sits at 0, 0.
  XImage* image = XGetImage(user.display(), window.xid(), 0, 0, 256, 128, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 256);
  EXPECT_EQ(image->height, 128);
  XDestroyImage(image);
}

TEST(Window, StaleAndForeignHandlesAreRefused) {
  HWND stale = nullptr;
  {
    TestWindow window("Stale Window", 0, 0, 50, 50);
    // The window is destroyed at the end of this block, so the copy names a window that no longer
    // exists. Each call below must report failure for it.
    stale = window.hwnd();
  }
  RECT r;
  EXPECT_FALSE(IsWindow(stale));
  EXPECT_FALSE(GetClientRect(stale, &r));
  EXPECT_FALSE(ShowWindow(stale, SW_SHOWNORMAL));
  EXPECT_FALSE(PostMessageA(stale, WM_USER, 0, 0));
  EXPECT_EQ(CreateWindowExA(0, "No Such Class", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// The quit is requested before the message is posted, yet it must be delivered after it: WM_QUIT
// comes out only once no posted message is left, and then exactly once, with the exit code in
// wParam.
TEST(Window, QuitMessageComesAfterEverythingElse) {
  TestWindow window("Quit Window", 0, 0, 50, 50);
  PostQuitMessage(3);
  PostMessageA(window.hwnd(), WM_USER + 1, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

} // namespace
