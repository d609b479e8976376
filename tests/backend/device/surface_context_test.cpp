/*
 * Checks a native window from both ends: an X11 client plays the user and the desktop, while the
 * surface's callbacks, styles and sizes show what arrived. Input sent to the window's X id becomes
 * window messages, which poll_events hands to the registered callbacks, and these append to event
 * lists that the tests compare. Delivery takes time, so tests pump messages until a condition
 * holds, or settle for a fixed while when nothing is expected. The fixture settles before it
 * registers its recorder, which keeps start-up messages out of the lists.
 */
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <X11/keysym.h>
#include <ostream>

#include <gtest/gtest.h>

#include "backend/device/surface_context.h"
#include "device_test_support.h"
#include "platform/window/win32_window.h"

using namespace ostrel;
using namespace ostrel::backend;
using device_test::LogCapture;
using device_test::User;
using input::Key_action;
using input::Key_code;
using input::Mouse_Code;

namespace {

// One shape for every kind of input, so that mixed sequences can be compared as a whole. The
// numbers hold a code and an action, a position or scroll offset, or a character and 0.
struct Event {
  std::string kind;
  double a = 0;
  double b = 0;
  bool operator==(const Event &) const = default;
};

// Lets a failed comparison print the events in readable form.
std::ostream &operator<<(std::ostream &os, const Event &e) { return os << e.kind << "(" << e.a << ", " << e.b << ")"; }

// Enums are stored as doubles here just as the recorder stores them, so expected and recorded
// events compare equal.
Event key(Key_code code, Key_action action) { return {"key", static_cast<double>(code), static_cast<double>(action)}; }
Event button(Mouse_Code code, Key_action action) {
  return {"button", static_cast<double>(code), static_cast<double>(action)};
}

// Input callbacks that record into `events`, each entry tagged with `tag`.
SurfaceInputcallbacks recording(std::vector<Event> &events, const std::string &tag = "") {
  // The lambdas refer to the caller's vector but copy the tag, so the vector has to live as long
  // as events can still reach these callbacks.
  SurfaceInputcallbacks cb;
  cb.on_key = [&events, tag](Key_code c, Key_action a) { events.push_back({tag + "key", double(c), double(a)}); };
  cb.on_cursor = [&events, tag](double x, double y) { events.push_back({tag + "cursor", x, y}); };
  cb.on_mouse_button = [&events, tag](Mouse_Code c, Key_action a) {
    events.push_back({tag + "button", double(c), double(a)});
  };
  cb.on_scroll = [&events, tag](double x, double y) { events.push_back({tag + "scroll", x, y}); };
  cb.on_char = [&events, tag](unsigned c) { events.push_back({tag + "char", double(c), 0}); };
  return cb;
}

// Keeps the original order, so a filtered list still shows the sequence within its kind.
std::vector<Event> of_kind(const std::vector<Event> &events, const std::string &kind) {
  std::vector<Event> out;
  for (const Event &e : events) {
    if (e.kind == kind) {
      out.push_back(e);
    }
  }
  return out;
}

// Gives each test a fresh 320 x 240 window with no icon, a simulated user, and a recorder
// registered at index 0.
class SurfaceTest : public testing::Test {
protected:
  SurfaceTest() {
    surface = create_surface_context({"Surface Test", 320, 240, 1, std::nullopt});
    hwnd = surface->native_window();
    if (!hwnd) {
      throw std::runtime_error("no native window");
    }
    // The user sends X events, so it needs the X window that lies behind the native handle.
    xid = device_test::xid_of(hwnd);
    settle();
    surface->append_input_callbacks(recording(events));
  }

  // Lets the window's start-up messages (mapping, first size) go by.
  void settle() {
    // Twenty rounds with a 2 ms pause take at least 40 ms. That is also the time given to an
    // unwanted event to show up.
    for (int i = 0; i < 20; ++i) {
      poll_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Input passes through the X server and may arrive after several polls, so tests wait for a
  // condition instead of polling once.
  bool pump_until(const std::function<bool()> &done) {
    return device_test::pump_until([] { poll_events(); }, done);
  }

  std::vector<Event> keys() const { return of_kind(events, "key"); }

  User user;
  std::unique_ptr<ISurfaceContext> surface;
  platform::HWND hwnd = nullptr;
  ::Window xid = 0;
  std::vector<Event> events;
};

// The presses come with no release between them, as from a key held down. The first counts as a
// press and the next two as repeats.
TEST_F(SurfaceTest, AHeldKeyGivesOnePressThenRepeatsUntilItsRelease) {
  user.send_keysym(xid, XK_a, true);
  user.send_keysym(xid, XK_a, true);
  user.send_keysym(xid, XK_a, true);
  user.send_keysym(xid, XK_a, false);
  ASSERT_TRUE(pump_until([&] { return keys().size() >= 4; }));
  const std::vector<Event> expected = {key(Key_code::A, Key_action::press), key(Key_code::A, Key_action::repeat),
                                       key(Key_code::A, Key_action::repeat), key(Key_code::A, Key_action::release)};
  EXPECT_EQ(keys(), expected);
  // Each press and repeat also gives a character, and the release gives none.
  EXPECT_EQ(of_kind(events, "char").size(), 3u);
  EXPECT_EQ(of_kind(events, "char")[0], (Event{"char", 'a', 0}));
}

TEST_F(SurfaceTest, KeysReachTheCallbacksWithTheirCodesAndModifiersAsLeftAndRight) {
  const std::pair<KeySym, Key_code> cases[] = {
      {XK_Shift_L, Key_code::LeftShift},
      {XK_Shift_R, Key_code::RightShift},
      {XK_Control_L, Key_code::LeftControl},
      {XK_Control_R, Key_code::RightControl},
      {XK_Alt_L, Key_code::LeftAlt},
      {XK_z, Key_code::Z},
      {XK_0, Key_code::Num0},
      {XK_9, Key_code::Num9},
      {XK_Up, Key_code::Up},
      {XK_Right, Key_code::Right},
      {XK_space, Key_code::Space},
      {XK_Return, Key_code::Enter},
      {XK_BackSpace, Key_code::Backspace},
      {XK_Tab, Key_code::Tab},
      {XK_Prior, Key_code::PageUp},
      {XK_Next, Key_code::PageDown},
      {XK_Delete, Key_code::Delete},
      {XK_Escape, Key_code::Escape},
      {XK_F1, Key_code::F1},
      {XK_F12, Key_code::F12},
  };
  for (const auto &[keysym, code] : cases) {
    // Names the key in a failure message, since all cases share the same assertions.
    const char *name = XKeysymToString(keysym);
    // Starts each case empty, so that counting to two means this key's own press and release.
    events.clear();
    user.send_keysym(xid, keysym, true);
    user.send_keysym(xid, keysym, false);
    ASSERT_TRUE(pump_until([&] { return keys().size() >= 2; })) << name;
    EXPECT_EQ(keys(), (std::vector<Event>{key(code, Key_action::press), key(code, Key_action::release)})) << name;
  }

  // A key without a code gives no key event, only its character.
  events.clear();
  user.send_keysym(xid, XK_comma, true);
  user.send_keysym(xid, XK_comma, false);
  ASSERT_TRUE(pump_until([&] { return !of_kind(events, "char").empty(); }));
  // The character has already come. The extra wait gives a wrong key event time to appear before
  // the list is checked.
  settle();
  EXPECT_TRUE(keys().empty());

  // A message with the generic shift or control key still names one.
  events.clear();
  // An lParam of 1 carries a repeat count and nothing that tells left from right. Shift and
  // control then count as the left keys, and the menu key as the right one.
  platform::PostMessageA(hwnd, platform::WM_KEYDOWN, platform::VK_SHIFT, 1);
  platform::PostMessageA(hwnd, platform::WM_KEYDOWN, platform::VK_CONTROL, 1);
  platform::PostMessageA(hwnd, platform::WM_SYSKEYDOWN, platform::VK_MENU, 1);
  // Posted messages go straight into the window's queue, so a single poll is enough here.
  poll_events();
  EXPECT_EQ(keys(), (std::vector<Event>{key(Key_code::LeftShift, Key_action::press),
                                        key(Key_code::LeftControl, Key_action::press),
                                        key(Key_code::RightAlt, Key_action::press)}));
}

TEST_F(SurfaceTest, CharactersOutsideAsciiArriveAsCodePoints) {
  // X keysyms for Unicode characters are 0x1000000 plus the code point, so 0x10020AC stands for
  // 0x20AC.
  const std::pair<KeySym, unsigned> cases[] = {{XK_eacute, 0xE9u}, {0x10020AC /* euro sign */, 0x20ACu}};
  for (const auto &[keysym, code_point] : cases) {
    // The keyboard may have no key for the character, so a spare one is mapped to it for the test.
    const unsigned code = user.map_spare_key(keysym);
    settle(); // the keyboard map change reaches the window's connection
    events.clear();
    user.send_key(xid, code, true);
    user.send_key(xid, code, false);
    ASSERT_TRUE(pump_until([&] { return !of_kind(events, "char").empty(); }));
    EXPECT_EQ(of_kind(events, "char")[0].a, code_point);
  }
}

TEST_F(SurfaceTest, MouseMovesButtonsAndWheel) {
  user.send_motion(xid, -5, 41); // left of the client area while a button holds the pointer
  ASSERT_TRUE(pump_until([&] { return !of_kind(events, "cursor").empty(); }));
  // Mouse messages pack each coordinate into 16 bits. Read without its sign, -5 would arrive as
  // 65531.
  EXPECT_EQ(of_kind(events, "cursor").back(), (Event{"cursor", -5, 41}));

  LogCapture log("device");
  events.clear();
  // X numbers the buttons 1 left, 2 middle and 3 right, and reports a wheel notch up or down as
  // buttons 4 and 5.
  for (unsigned b : {1u, 3u, 2u, 4u, 5u}) {
    user.send_button(xid, b, true, 30, 40);
    user.send_button(xid, b, false, 30, 40);
  }
  // Cursor events are left out, so that moves reported along with the clicks do not disturb the
  // expected order.
  const auto input = [&] {
    std::vector<Event> out;
    for (const Event &e : events) {
      if (e.kind == "button" || e.kind == "scroll") {
        out.push_back(e);
      }
    }
    return out;
  };
  // Left and right give two events each and the wheel one per notch, six in all. The middle button
  // adds none.
  ASSERT_TRUE(pump_until([&] { return input().size() >= 6; }));
  // Half a notch, as a high-precision wheel reports it.
  platform::PostMessageA(hwnd, platform::WM_MOUSEWHEEL, platform::MAKEWPARAM(0, 60), 0);
  // A full notch is 120, so 60 becomes 0.5. The delta sits in the high word and has to be read as
  // signed for -60 to give -0.5.
  platform::PostMessageA(hwnd, platform::WM_MOUSEWHEEL, platform::MAKEWPARAM(0, -60), 0);
  poll_events();
  settle();
  const std::vector<Event> expected = {
      button(Mouse_Code::left, Key_action::press),
      button(Mouse_Code::left, Key_action::release),
      button(Mouse_Code::right, Key_action::press),
      button(Mouse_Code::right, Key_action::release),
      Event{"scroll", 0.0, 1.0},
      Event{"scroll", 0.0, -1.0},
      Event{"scroll", 0.0, 0.5},
      Event{"scroll", 0.0, -0.5},
  };
  EXPECT_EQ(input(), expected);
  const auto lines = log.lines();
  // The middle button's press and its release are each logged.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Middle Mouse Button Not Implemented"), 2);
}

TEST_F(SurfaceTest, OnePollHandlesEveryPendingMessage) {
  for (int i = 0; i < 50; ++i) {
    user.send_button(xid, 1, true, 3, 3);
    user.send_button(xid, 1, false, 3, 3);
  }
  // The synchronisation comes before the one poll, so that the whole burst is waiting when it
  // runs.
  device_test::sync_window(hwnd);
  poll_events();
  // Fifty clicks make 100 events. A poll that took one message per call would record far fewer.
  EXPECT_EQ(of_kind(events, "button").size(), 100u);
}

TEST_F(SurfaceTest, RecordsKeepTheirOrderAndMoveDownWhenOneIsRemoved) {
  std::vector<Event> seen;
  // Adding returns the record's current index, not a lasting id: removing an earlier record lowers
  // it.
  EXPECT_EQ(surface->add_input_callbacks(recording(seen, "r1.")), 1u); // index 0 is the fixture's
  EXPECT_EQ(surface->add_input_callbacks(recording(seen, "r2.")), 2u);
  EXPECT_EQ(surface->add_input_callbacks(recording(seen, "r3.")), 3u);
  // Taking out the fixture's record moves r1, r2 and r3 down to 0, 1 and 2. Removing index 1 then
  // drops r2 and leaves two records, so index 2 is out of range.
  surface->remove_input_callbacks(0);
  surface->remove_input_callbacks(1); // "r2" had index 2 before the removal
  EXPECT_THROW(surface->remove_input_callbacks(2), std::out_of_range);

  user.send_button(xid, 3, true, 5, 5);
  ASSERT_TRUE(pump_until([&] { return seen.size() >= 2; }));
  // Both remaining records get the same event, in the order they were added. The numbers 1 and 0
  // are the values of the right button and of a press.
  EXPECT_EQ(seen, (std::vector<Event>{{"r1.button", 1, 0}, {"r3.button", 1, 0}}));
  // The fixture's recorder was removed as well, so it must have seen nothing.
  EXPECT_TRUE(events.empty());
}

TEST_F(SurfaceTest, CloseRequestsOnlyCallTheCallbackAndTheWindowStays) {
  user.request_close(xid); // no callback set: nothing happens
  settle();
  EXPECT_TRUE(platform::IsWindow(hwnd));

  int calls = 0;
  // The callback returns true, and the window still stays open. Destroying it is left to the
  // surface's owner.
  surface->set_close_callback([&] {
    ++calls;
    return true;
  });
  user.request_close(xid);
  ASSERT_TRUE(pump_until([&] { return calls == 1; }));
  EXPECT_TRUE(platform::IsWindow(hwnd));
  // A request from the desktop runs the callback but does not mark the surface as closed.
  EXPECT_EQ(surface->is_closed(), 0u);

  // Closing from code runs the same callback and also sets the closed state, while the native
  // window still exists.
  surface->close();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(surface->is_closed(), 1u);
  EXPECT_TRUE(platform::IsWindow(hwnd));

  // Resetting the pointer is what ends the window. The handle is kept in the fixture, so it can be
  // tested afterwards.
  surface.reset(); // destroying the surface is no close request
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(platform::IsWindow(hwnd));
}

TEST_F(SurfaceTest, ResizesReachTheCallbackWithTheNewClientSize) {
  std::vector<SurfaceSize> sizes;
  surface->set_resize_callback([&](const SurfaceSize &size) { sizes.push_back(size); });
  // The resize comes from outside through the X server, as it would from a window manager.
  XResizeWindow(user.display(), xid, 400, 300);
  XSync(user.display(), False);
  // Other sizes may be reported on the way, so the test waits for the last one to match.
  ASSERT_TRUE(pump_until([&] { return !sizes.empty() && sizes.back() == SurfaceSize{400, 300}; }));
  EXPECT_EQ(surface->client_size(), (SurfaceSize{400, 300}));

  // A notification passes its size to the callback without resizing the window, so the client size
  // stays 400 x 300.
  surface->notify_resize({10, 20});
  EXPECT_EQ(sizes.back(), (SurfaceSize{10, 20}));
  EXPECT_EQ(surface->client_size(), (SurfaceSize{400, 300}));
}

// Holds the setter and getter as member pointers, so one test body can run for either mode.
struct ModeCase {
  const char *name;
  void (ISurfaceContext::*set)(bool);
  bool (ISurfaceContext::*is)() const;
  bool covers_screen; // else the window keeps its size and place
  // Makes test output show the mode's name instead of raw bytes.
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class SurfaceModeTest : public SurfaceTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(SurfaceModeTest, LeavingAndReturningRestoresStylesAndPlacement) {
  device_test::DisplayLock lock("input"); // a full-screen window covers every other test's window
  const ModeCase &mode = GetParam();
  ISurfaceContext &s = *surface;
  const auto style = [&] { return static_cast<platform::DWORD>(platform::GetWindowLongA(hwnd, platform::GWL_STYLE)); };
  const auto ex_style = [&] {
    return static_cast<platform::DWORD>(platform::GetWindowLongA(hwnd, platform::GWL_EXSTYLE));
  };
  // The styles and size are noted before any switch, as the state that leaving the mode must bring
  // back.
  const platform::DWORD windowed_style = style();
  const platform::DWORD windowed_ex_style = ex_style();
  const SurfaceSize windowed_size = s.client_size();

  (s.*mode.set)(false); // already windowed: nothing
  EXPECT_FALSE((s.*mode.is)());
  // Turning off a mode that is not on must not restore a placement that was never saved.
  EXPECT_EQ(style(), windowed_style);

  (s.*mode.set)(true);
  settle();
  EXPECT_TRUE((s.*mode.is)());
  // Both queries answer true in either mode, so they cannot tell which setter was used.
  EXPECT_TRUE(s.is_fullscreen() && s.is_borderless());
  // The caption and sizing frame must be gone, with the popup and topmost styles in their place.
  EXPECT_EQ(style() & (platform::WS_CAPTION | platform::WS_THICKFRAME), 0u);
  EXPECT_NE(style() & platform::WS_POPUP, 0u);
  EXPECT_NE(ex_style() & platform::WS_EX_TOPMOST, 0u);
  const SurfaceSize switched_size = s.client_size();
  // The screen size is taken from the X server, so it does not depend on the code under test.
  const Screen *screen = DefaultScreenOfDisplay(user.display());
  if (mode.covers_screen) {
    EXPECT_EQ(switched_size, (SurfaceSize{static_cast<std::uint32_t>(WidthOfScreen(screen)),
                                          static_cast<std::uint32_t>(HeightOfScreen(screen))}));
  } else {
    EXPECT_EQ(switched_size, windowed_size);
  }

  (s.*mode.set)(true); // a second time: nothing, and the windowed placement stays saved
  settle();
  EXPECT_EQ(s.client_size(), switched_size);

  (s.*mode.set)(false);
  settle();
  EXPECT_FALSE((s.*mode.is)());
  // Visibility is masked out on both sides, so the remaining style bits are what must match.
  EXPECT_EQ(style() & ~platform::WS_VISIBLE, windowed_style & ~platform::WS_VISIBLE);
  EXPECT_EQ(ex_style(), windowed_ex_style);
  // Had the second switch saved the placement again, a full-screen window would come back here at
  // the size of the screen.
  EXPECT_EQ(s.client_size(), windowed_size);
}

// The last argument turns each case's name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Modes, SurfaceModeTest,
    testing::Values(ModeCase{"full_screen", &ISurfaceContext::set_fullscreen, &ISurfaceContext::is_fullscreen, true},
                    ModeCase{"borderless", &ISurfaceContext::set_borderless, &ISurfaceContext::is_borderless, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Surface, TheIconReachesTheDesktopFlippedIntoArgbRows) {
  User user;
  // 2 x 2 RGBA, top row red then green (half transparent), bottom row blue then white.
  utils::Image icon({2, 2}, utils::pixel::rgba8);
  const std::vector<unsigned char> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255};
  // The rows are 2 x 4 = 8 bytes with no padding, so the 16 bytes can be copied in one go.
  std::copy(rgba.begin(), rgba.end(), icon.data.begin());
  auto surface = create_surface_context({"Icon Surface", 100, 80, 1, icon});
  // The property holds width and height, then one ARGB number per pixel from the top row down.
  // Half transparent green, bytes 0, 255, 0, 128, becomes 0x8000FF00 because alpha moves to the
  // top byte.
  const std::vector<long> expected = {2, 2, 0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0xFFFFFFFF};
  EXPECT_EQ(user.property(device_test::xid_of(surface->native_window()), "_NET_WM_ICON"), expected);

  // An icon without an alpha channel is refused at creation with an exception.
  EXPECT_THROW(create_surface_context({"Bad Icon Surface", 100, 80, 1, utils::Image({2, 2}, utils::pixel::rgb8)}),
               std::invalid_argument);
}

// Two windows with the same title must both come up, and destroying one must leave the other
// working.
TEST(Surface, SurfacesOfOneTitleShareTheirClassAndOutliveEachOther) {
  User user;
  auto first = create_surface_context({"Twin Surface", 120, 90, 1, std::nullopt});
  auto second = create_surface_context({"Twin Surface", 130, 100, 1, std::nullopt});
  ASSERT_NE(first->native_window(), nullptr);
  ASSERT_NE(second->native_window(), nullptr);
  // The first goes away before any input is sent, so the event below proves that the second is
  // still served.
  first.reset();

  std::vector<Event> events;
  second->append_input_callbacks(recording(events));
  user.send_button(device_test::xid_of(second->native_window()), 1, true, 4, 4);
  ASSERT_TRUE(device_test::pump_until([] { poll_events(); }, [&] { return !events.empty(); }));
  EXPECT_EQ(events[0], button(Mouse_Code::left, Key_action::press));
  // The second keeps its own size, although it shares its title with a window of another size.
  EXPECT_EQ(second->client_size(), (SurfaceSize{130, 100}));
}

} // namespace
