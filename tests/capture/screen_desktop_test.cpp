// Monitors and other programs' windows as screens over a real X server:
// enumeration, finding windows, injected clicks and keys, closing.

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include "capture/screen_desktop.h"
#include "platform/input/desktop_winuser.h"
#include "support/log_capture.h"

#include "desktop_test_window.h"
#include "support/x11_user.h"

#include <X11/X.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

using namespace ostrel::screen;
using desktop_test::eventually;
using desktop_test::Received;
using desktop_test::TestWindow;
namespace win = ostrel::platform::desktop;
using ostrel::input::Key_code;

namespace {

// The result points into `list`, so it lasts only as long as that vector stays alive and
// unchanged. Null means the id is not listed, which is how the tests check that a window was left
// out.
const Window_pms* find(const std::vector<Window_pms>& list, ::Window id) {
  auto it = std::find_if(list.begin(), list.end(), [id](const Window_pms& w) { return w.id == id; });
  return it == list.end() ? nullptr : &*it;
}

// Gives access to `window()`, which the tests use to see which window was picked. The pointer is
// dereferenced unchecked, so assert it non-null first; a screen of another type throws
// std::bad_cast.
WinScreenDX& as_window(std::unique_ptr<IScreen>& screen) { return dynamic_cast<WinScreenDX&>(*screen); }

} // namespace

TEST(ScreenEnumeration, ListsVisibleTitledWindowsWithWholeTitles) {
  // The escapes are UTF-8 characters of three bytes each, so a title that passed through a
  // one-byte character set would no longer compare equal.
  const std::string title = "Bildschirm \xE2\x80\x94 \xE2\x98\x83 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 screen-1";
  TestWindow shown(title, 30, 500, 90, 70);
  TestWindow hidden("hidden screen-1", 30, 500, 20, 20, false);
  TestWindow untitled("", 30, 500, 20, 20);
  // A visible window with a title, so nothing but the title itself can be the reason it is left
  // out. Windows gives this name to its shell's desktop window.
  TestWindow desktop("Program Manager", 30, 500, 20, 20);

  auto windows = enumerate_windows();
  const Window_pms* w = find(windows, shown.id());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->name, title); // every character, not narrowed
  EXPECT_EQ(w->size, (ostrel::utils::ImgSize{90, 70}));
  EXPECT_EQ(find(windows, hidden.id()), nullptr);
  EXPECT_EQ(find(windows, untitled.id()), nullptr);
  EXPECT_EQ(find(windows, desktop.id()), nullptr);

  // The whole title finds it again, as a saved description does.
  auto screen = create_window_screen(Window_pms{title, {}, 0});
  // The id was 0 and the title the only lead. `as_window` dereferences the screen, so a failed
  // search has to end the test here.
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(as_window(screen).window(), static_cast<win::HWND>(shown.id()));
  EXPECT_EQ(screen->name(), title);
}

// Both windows carry the same title, so only the id can tell them apart. Asking for the second one
// shows that the id wins over a title that fits the first as well.
TEST(ScreenEnumeration, WindowsAreFoundByIdBeforeTitle) {
  TestWindow first("twin screen-2", 30, 600, 40, 40);
  TestWindow second("twin screen-2", 80, 600, 40, 40);
  auto by_id = create_window_screen(Window_pms{"twin screen-2", {}, second.id()});
  ASSERT_NE(by_id, nullptr);
  EXPECT_EQ(as_window(by_id).window(), static_cast<win::HWND>(second.id()));
  auto by_title = create_window_screen(Window_pms{"twin screen-2", {}, 0});
  ASSERT_NE(by_title, nullptr);
  // Which twin a title search meets first is not fixed here; the test only demands the same answer
  // as FindWindowA gives.
  EXPECT_EQ(as_window(by_title).window(), static_cast<win::HWND>(win::FindWindowA(nullptr, "twin screen-2")));

  test_support::LogCapture log("screen");
  EXPECT_EQ(create_window_screen(Window_pms{"nobody has this title screen-2", {}, 0}), nullptr);
  EXPECT_TRUE(log.has_line("Window nobody has this title screen-2 not present"));
}

TEST(ScreenEnumeration, MonitorsAreNamedInOrder) {
  window_test::DisplayLock lock("input"); // no test monitor added meanwhile
  auto monitors = enumerate_monitors();
  ASSERT_FALSE(monitors.empty());
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    EXPECT_EQ(monitors[i].name, "Display " + std::to_string(i));
  }
  EXPECT_EQ(monitors[0].size, (ostrel::utils::ImgSize{1920, 1080}));
  auto screen = create_monitor_screen(monitors[0]);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->size(), monitors[0].size);
  EXPECT_TRUE(screen->is_open());
  const int at[2] = {1, 1};
  // A monitor screen takes no input: clicks and keys are refused with false rather than sent to
  // whatever lies at that point.
  EXPECT_FALSE(screen->mouse_input(false, at));
  EXPECT_FALSE(screen->keyboard_input(Key_code::A));

  test_support::LogCapture log("screen");
  // An unknown monitor gives null without a log line, unlike an unknown window. The log is checked
  // before the null handles below, which do write to it.
  EXPECT_EQ(create_monitor_screen(Monitor{"Display 99", {1920, 1080}}), nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_THROW(create_capture_item(win::null_monitor), std::runtime_error);
  EXPECT_TRUE(log.has_line("Monitor Handle NULL"));
  EXPECT_THROW(create_capture_item(win::null_window), std::runtime_error);
  EXPECT_TRUE(log.has_line("Window Handle NULL"));
}

TEST(ScreenInput, KeyTable) {
  // Pairs of key code and Windows virtual key, mostly the ends of runs with a constant offset: 0
  // to 25 give 65 to 90, 26 to 35 give 48 to 57, and 57 to 68 give 112 to 123. Code 69, just past
  // the last run, and the far-off 500 give 0, meaning no key.
  const std::pair<std::uint32_t, std::uint16_t> cases[] = {
      {0, 65},  {25, 90},  {26, 48},  {35, 57},  {36, 38},  {37, 40}, {38, 37}, {39, 39},
      {40, 32}, {41, 160}, {44, 163}, {46, 165}, {47, 13},  {48, 8},  {49, 9},  {50, 45},
      {52, 33}, {55, 34},  {56, 27},  {57, 112}, {68, 123}, {69, 0},  {500, 0},
  };
  for (const auto& [code, vk] : cases) {
    EXPECT_EQ(virtual_key_of(static_cast<Key_code>(code)), vk) << code;
  }
}

TEST(ScreenInput, KeysAndClicksReachABackgroundWindowAndTheFrontIsGivenBack) {
  // Keyboard focus and the pointer belong to the whole display, so a test moving either at the
  // same time would spoil the checks.
  window_test::DisplayLock lock("input");
  TestWindow target("input target screen-3", 900, 500, 120, 100);
  TestWindow front("input front screen-3", 1100, 500, 120, 100);
  // With the other window in front, the target has to be reached as a background window, and there
  // is a foreground window to give back afterwards.
  ASSERT_TRUE(win::SetForegroundWindow(static_cast<win::HWND>(front.id())));
  auto screen = create_window_screen(Window_pms{"", {}, target.id()});
  ASSERT_NE(screen, nullptr);
  screen->set_input_response_time(5);
  ostrel::platform::POINT before;
  ASSERT_TRUE(win::SetCursorPos(5, 5));
  // The position is read back rather than assumed to be (5, 5), so the comparison at the end is
  // between two values reported by the same call.
  ASSERT_TRUE(win::GetCursorPos(&before));

  EXPECT_TRUE(screen->keyboard_input(Key_code::Right));
  // Code 69 has no virtual key, so it is refused and must send nothing. The exact count of four
  // events below relies on this: two from the Right key and two from the click.
  EXPECT_FALSE(screen->keyboard_input(static_cast<Key_code>(69)));
  // Relative to the target's own corner, not the display: the window was asked for at (900, 500),
  // yet the button event is expected at (10, 20).
  const int at[2] = {10, 20};
  EXPECT_TRUE(screen->mouse_input(false, at));

  // Waits for at least four, so that a surplus event fails the exact count below instead of
  // running into the wait's time limit.
  ASSERT_TRUE(target.wait_received([](const std::vector<Received>& r) { return r.size() >= 4; }));
  auto r = target.received();
  ASSERT_EQ(r.size(), 4u);
  // Pressed and released: no key stays held in the target.
  EXPECT_EQ(r[0].type, KeyPress);
  EXPECT_EQ(r[0].keysym, static_cast<unsigned long>(XK_Right));
  EXPECT_EQ(r[1].type, KeyRelease);
  EXPECT_EQ(r[1].keysym, static_cast<unsigned long>(XK_Right));
  EXPECT_EQ(r[2].type, ButtonPress);
  EXPECT_EQ(r[2].button, 1u);
  EXPECT_EQ(r[2].x, 10);
  EXPECT_EQ(r[2].y, 20);
  EXPECT_EQ(r[3].type, ButtonRelease);
  EXPECT_TRUE(front.received().empty());

  // Input may borrow the focus and the pointer only for its duration; both must be back where they
  // were once the calls have returned.
  EXPECT_EQ(win::GetForegroundWindow(), static_cast<win::HWND>(front.id()));
  ostrel::platform::POINT after;
  ASSERT_TRUE(win::GetCursorPos(&after));
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
}

TEST(ScreenClosing, AClosedWindowRaisesCloseOnceAndStaysClosed) {
  // Held by pointer so that the window can be destroyed in mid-test while its screen lives on.
  auto target = std::make_unique<TestWindow>("closing screen-4", 40, 300, 50, 40);
  auto screen = create_window_screen(Window_pms{"closing screen-4", {}, target->id()});
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->size(), (ostrel::utils::ImgSize{50, 40}));
  std::atomic<int> closed{0};
  screen->set_close_callback([&closed] { ++closed; });
  auto capture = screen->make_capture();
  // Unlike a monitor screen, which makes a new capture for every call, so all users of a window
  // screen share one started state and one queue.
  EXPECT_EQ(capture, screen->make_capture()); // one capture per window screen

  target.reset();
  EXPECT_TRUE(eventually([&] { return closed == 1; }));
  // Leaves time for a second, unwanted callback to arrive before the count is checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(closed.load(), 1);
  EXPECT_FALSE(screen->is_open());
  EXPECT_TRUE(screen->is_closed());
  EXPECT_EQ(screen->size(), (ostrel::utils::ImgSize{0, 0}));
  EXPECT_EQ(screen->name(), "");
  const int at[2] = {1, 1};
  EXPECT_FALSE(screen->mouse_input(false, at));
  // The capture has no session any more.
  capture->start();
  EXPECT_FALSE(capture->is_started());
  EXPECT_EQ(capture->size(), (ostrel::utils::ImgSize{0, 0}));
  EXPECT_FALSE(capture->get_frame());
}

namespace {

// A monitor added to the display for one test (RandR 1.5), removed after.
class ExtraMonitor {
public:
  // The monitor is made with no outputs, just a named rectangle on the root window. Its physical
  // size is in millimetres, a quarter of the pixels: 120 x 80 becomes 30 x 20. XSync waits until
  // the server has handled the request, so other connections see the monitor once the constructor
  // returns.
  ExtraMonitor(int x, int y, int width, int height) : display_(XOpenDisplay(nullptr)) {
    XRRMonitorInfo* m = XRRAllocateMonitor(display_, 0);
    name_ = XInternAtom(display_, "KELVO-TEST-MONITOR", False);
    m->name = name_;
    m->x = x;
    m->y = y;
    m->width = width;
    m->height = height;
    m->mwidth = width / 4;
    m->mheight = height / 4;
    XRRSetMonitor(display_, DefaultRootWindow(display_), m);
    XSync(display_, False);
    // Frees only the client's description; the monitor stays on the server until `remove`.
    XRRFreeMonitors(m);
  }
  ~ExtraMonitor() {
    // Also reached when a failed ASSERT leaves the test early, so the extra monitor does not
    // linger for later tests.
    remove();
    XCloseDisplay(display_);
  }
  void remove() {
    // The cleared name makes a second call harmless: the test removes the monitor itself and the
    // destructor calls this again.
    if (name_ != 0) {
      XRRDeleteMonitor(display_, DefaultRootWindow(display_), name_);
      XSync(display_, False);
      name_ = 0;
    }
  }
  // The server's monitor sizes in its order.
  std::vector<ostrel::utils::ImgSize> sizes() {
    int n = 0;
    // True asks for active monitors only. The array belongs to Xlib, so the sizes are copied out
    // before it is freed.
    XRRMonitorInfo* m = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &n);
    std::vector<ostrel::utils::ImgSize> out;
    for (int i = 0; i < n; ++i) {
      out.push_back({static_cast<std::uint64_t>(m[i].width), static_cast<std::uint64_t>(m[i].height)});
    }
    XRRFreeMonitors(m);
    return out;
  }

private:
  Display* display_;
  Atom name_ = 0;
};

} // namespace

TEST(ScreenEnumeration, TwoMonitorsAreNumberedInTheServersOrderAndAnUnpluggedOneIsGone) {
  window_test::DisplayLock lock("input"); // a full-screen window elsewhere must not take the corner monitor
  // Fills the bottom right corner of the 1920 x 1080 display exactly: 1800 + 120 = 1920 and 1000 +
  // 80 = 1080.
  ExtraMonitor extra(1800, 1000, 120, 80);
  auto server = extra.sizes();
  ASSERT_EQ(server.size(), 2u);
  auto monitors = enumerate_monitors();
  ASSERT_EQ(monitors.size(), 2u);
  // 2 is one past the last index and stands for "not found"; the assertion after the loop keeps it
  // from being used as an index.
  std::size_t corner = 2;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(monitors[i].name, "Display " + std::to_string(i));
    EXPECT_EQ(monitors[i].size, server[i]);
    if (server[i] == ostrel::utils::ImgSize{120, 80}) {
      corner = i;
    }
  }
  ASSERT_LT(corner, 2u);
  auto screen = create_monitor_screen(monitors[corner]);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->size(), (ostrel::utils::ImgSize{120, 80}));
  auto capture = screen->make_capture();
  capture->start();
  EXPECT_TRUE(eventually([&] {
    auto image = capture->get_frame();
    return image && image->meta.size == ostrel::utils::ImgSize{120, 80};
  }));
  capture->stop();

  extra.remove();
  // The screen made earlier notices the removal: it reports an empty size, not its old one or that
  // of the monitor still there.
  EXPECT_EQ(screen->size(), (ostrel::utils::ImgSize{0, 0}));
  EXPECT_EQ(enumerate_monitors().size(), 1u);
  // Numbering starts at 0, so with one monitor left "Display 1" no longer names anything.
  EXPECT_EQ(create_monitor_screen(Monitor{"Display 1", {}}), nullptr);
}
