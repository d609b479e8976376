#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "window_harness.h"

using namespace window_test;

namespace {

constexpr LPARAM repeat_bit = LPARAM(1) << 30;

bool key_up(const Message& m) { return (static_cast<DWORD>(m.lparam) >> 31) & 1; }

class InputTest : public testing::Test {
protected:
  std::vector<Message> keys() const { return window.recorder.of({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}); }
  ::Window xid() const { return window.xid(); }

  User user;
  TestWindow window{"Input Window", 20, 20, 320, 240};
};

TEST_F(InputTest, KeyPressRepeatAndReleaseCarryTheVirtualKeyAndTheRepeatBit) {
  // A held key sends presses until its release.
  user.send_keysym(xid(), XK_a, true);
  user.send_keysym(xid(), XK_a, true);
  user.send_keysym(xid(), XK_a, false);
  ASSERT_TRUE(pump_until([&] { return keys().size() >= 3; }));

  const auto k = keys();
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0].message, WM_KEYDOWN);
  EXPECT_EQ(k[0].wparam, WPARAM('A'));
  EXPECT_EQ(k[0].lparam & repeat_bit, 0);
  EXPECT_EQ(k[1].message, WM_KEYDOWN);
  EXPECT_NE(k[1].lparam & repeat_bit, 0);
  EXPECT_EQ(k[2].message, WM_KEYUP);
  EXPECT_EQ(k[2].wparam, WPARAM('A'));
  EXPECT_TRUE(key_up(k[2]));
  // TranslateMessage made one character per press.
  const auto chars = window.recorder.of(WM_CHAR);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].wparam, WPARAM('a'));
}

TEST_F(InputTest, KeysMapToTheirVirtualKeysAndModifiersArriveAsLeftAndRight) {
  struct Case {
    KeySym keysym;
    unsigned state;
    WPARAM vk;
    UINT down;
    UINT up;
  };
  const Case cases[] = {
      {XK_Shift_L, 0, VK_LSHIFT, WM_KEYDOWN, WM_KEYUP},
      {XK_Shift_R, 0, VK_RSHIFT, WM_KEYDOWN, WM_KEYUP},
      {XK_Control_L, 0, VK_LCONTROL, WM_KEYDOWN, WM_KEYUP},
      {XK_Control_R, 0, VK_RCONTROL, WM_KEYDOWN, WM_KEYUP},
      {XK_Alt_L, 0, VK_LMENU, WM_SYSKEYDOWN, WM_SYSKEYUP},
      {XK_f, Mod1Mask, WPARAM('F'), WM_SYSKEYDOWN, WM_SYSKEYUP}, // a key while Alt is held
      {XK_F5, 0, VK_F1 + 4, WM_KEYDOWN, WM_KEYUP},
      {XK_Return, 0, VK_RETURN, WM_KEYDOWN, WM_KEYUP},
      {XK_Escape, 0, VK_ESCAPE, WM_KEYDOWN, WM_KEYUP},
      {XK_Left, 0, VK_LEFT, WM_KEYDOWN, WM_KEYUP},
      {XK_Next, 0, VK_NEXT, WM_KEYDOWN, WM_KEYUP},
      {XK_9, 0, WPARAM('9'), WM_KEYDOWN, WM_KEYUP},
  };
  for (const Case& c : cases) {
    const char* name = XKeysymToString(c.keysym);
    if (XKeysymToKeycode(user.display(), c.keysym) == 0) {
      ADD_FAILURE() << "no key code for " << name;
      continue;
    }
    window.recorder.clear();
    user.send_keysym(xid(), c.keysym, true, c.state);
    user.send_keysym(xid(), c.keysym, false, c.state);
    ASSERT_TRUE(pump_until([&] { return keys().size() >= 2; })) << name;
    const auto k = keys();
    EXPECT_EQ(k[0].message, c.down) << name;
    EXPECT_EQ(k[0].wparam, c.vk) << name;
    EXPECT_EQ(k[1].message, c.up) << name;
    EXPECT_EQ(k[1].wparam, c.vk) << name;
  }
}

TEST_F(InputTest, CharactersOutsideAsciiArriveAsCodePoints) {
  const std::pair<KeySym, WPARAM> cases[] = {{XK_eacute, 0xE9}, {0x10020AC /* euro sign */, 0x20AC}};
  for (const auto& [keysym, code_point] : cases) {
    const unsigned code = user.map_spare_key(keysym);
    pump_idle(); // the keyboard map change reaches the window's connection
    window.recorder.clear();
    user.send_key(xid(), code, true);
    user.send_key(xid(), code, false);
    ASSERT_TRUE(pump_until([&] { return !window.recorder.of(WM_CHAR).empty() && keys().size() >= 2; }));
    EXPECT_EQ(window.recorder.of(WM_CHAR)[0].wparam, code_point);
    EXPECT_EQ(keys()[0].wparam, VK_PACKET);
  }
}

TEST_F(InputTest, MouseMovesButtonsAndWheel) {
  user.send_motion(xid(), 30, 40);
  user.send_motion(xid(), -5, 41); // left of the client area while a button holds the pointer
  ASSERT_TRUE(pump_until([&] { return !window.recorder.of(WM_MOUSEMOVE).empty(); }));
  // Moves not yet taken are coalesced into the newest.
  const Message move = window.recorder.of(WM_MOUSEMOVE).back();
  EXPECT_EQ(GET_X_LPARAM(move.lparam), -5);
  EXPECT_EQ(GET_Y_LPARAM(move.lparam), 41);

  window.recorder.clear();
  for (unsigned b : {1u, 3u, 2u, 4u, 5u}) {
    user.send_button(xid(), b, true, 30, 40);
    user.send_button(xid(), b, false, 30, 40);
  }
  const auto buttons = [&] {
    return window.recorder.of(
        {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEWHEEL});
  };
  ASSERT_TRUE(pump_until([&] { return buttons().size() >= 8; }));
  pump_idle();
  const auto got = buttons();
  const UINT expected[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
                           WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEWHEEL,  WM_MOUSEWHEEL};
  ASSERT_EQ(got.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(got[i].message, expected[i]) << i;
  }
  EXPECT_EQ(GET_X_LPARAM(got[0].lparam), 30);
  EXPECT_EQ(GET_Y_LPARAM(got[0].lparam), 40);
  EXPECT_EQ(got[0].wparam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(got[1].wparam & MK_LBUTTON, 0u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[6].wparam), WHEEL_DELTA);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[7].wparam), -WHEEL_DELTA);
}

TEST_F(InputTest, EveryPendingMessageCanBeDrainedInOnePoll) {
  for (int i = 0; i < 50; ++i) {
    user.send_button(xid(), 1, true, 3, 3);
    user.send_button(xid(), 1, false, 3, 3);
  }
  // After a round trip of the window's own connection every event is there.
  XSync(static_cast<X11Window*>(window.hwnd())->display(), False);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(window.recorder.of(WM_LBUTTONDOWN).size(), 50u);
  EXPECT_EQ(window.recorder.of(WM_LBUTTONUP).size(), 50u);
}

TEST_F(InputTest, ResizeSendsTheNewClientSize) {
  XResizeWindow(user.display(), xid(), 400, 300);
  XSync(user.display(), False);
  ASSERT_TRUE(pump_until([&] { return !window.recorder.of(WM_SIZE).empty(); }));
  const Message size = window.recorder.of(WM_SIZE).back();
  EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(size.lparam)), 400);
  EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(size.lparam)), 300);
  EXPECT_EQ(size.wparam, SIZE_RESTORED);
  RECT client;
  ASSERT_TRUE(GetClientRect(window.hwnd(), &client));
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 300);
}

// Through the server, as a keyboard and a mouse deliver: focus, pointer,
// the server's key state and its auto-repeat handling all take part.
// Its window sits in the screen's far corner, where no other test puts one, so
// that windows made meanwhile do not come between the pointer and it.
class RealInput : public testing::Test {
protected:
  DisplayLock lock{"input"};
  User user;
  const Screen* screen = DefaultScreenOfDisplay(user.display());
  TestWindow window{"Real Input Window", WidthOfScreen(screen) - 210, HeightOfScreen(screen) - 160, 200, 150};
  const ::Window xid = window.xid();
};

TEST_F(RealInput, KeyboardAndMouseThroughTheServer) {
  const auto keys = [&] { return window.recorder.of({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}); };
  user.focus(xid);
  user.move_to(xid, 12, 13);
  user.key(XK_Shift_R, true);
  user.key(XK_b, true);
  user.key(XK_b, false);
  user.key(XK_Shift_R, false);
  user.button(3, true);
  user.button(3, false);
  const auto done = [&] { return !window.recorder.of(WM_RBUTTONUP).empty() && keys().size() >= 4; };
  ASSERT_TRUE(pump_until(done));
  const auto k = keys();
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(k[0].wparam, VK_RSHIFT);
  EXPECT_EQ(k[1].wparam, WPARAM('B'));
  EXPECT_EQ(k[1].lparam & repeat_bit, 0);
  EXPECT_EQ(k[3].message, WM_KEYUP);
  const auto chars = window.recorder.of(WM_CHAR);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].wparam, WPARAM('B'));
  const Message down = window.recorder.of(WM_RBUTTONDOWN).at(0);
  EXPECT_EQ(GET_X_LPARAM(down.lparam), 12);
  EXPECT_EQ(GET_Y_LPARAM(down.lparam), 13);
}

// Each message carries the time the server gave its event, not the time the queue read it: presses read
// together after a long pause are as far apart as they were made, and a key's characters have its time.
TEST_F(RealInput, MessagesCarryTheServersEventTimeNotTheReadTime) {
  user.focus(xid);
  user.move_to(xid, 30, 30);
  pump_idle();
  window.recorder.clear();
  const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  user.button(1, true);
  user.button(1, false);
  pause(150);
  user.button(1, true);
  user.button(1, false);
  pause(150);
  user.key(XK_c, true);
  user.key(XK_c, false);
  // One slow frame later all of it is read at once.
  pause(400);
  const auto done = [&] {
    return window.recorder.of(WM_LBUTTONUP).size() >= 2 && !window.recorder.of(WM_KEYUP).empty();
  };
  ASSERT_TRUE(pump_until(done));
  const auto downs = window.recorder.of(WM_LBUTTONDOWN);
  const auto ups = window.recorder.of(WM_LBUTTONUP);
  const auto keys = window.recorder.of(WM_KEYDOWN);
  const auto chars = window.recorder.of(WM_CHAR);
  ASSERT_EQ(downs.size(), 2u);
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_NE(downs[0].time, 0);
  // At least the pauses between them, though all were read in one go; the server's clock counts milliseconds.
  EXPECT_GE(downs[1].time - downs[0].time, 149);
  EXPECT_GE(keys[0].time - downs[1].time, 149);
  EXPECT_LE(downs[0].time, ups[0].time);
  EXPECT_EQ(chars[0].time, keys[0].time);
}

} // namespace
