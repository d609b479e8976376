// The desktop calls over a real X server: other programs' windows, their
// UTF-8 titles, the foreground window and synthetic input.

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/input/desktop_winuser.h"

#include "desktop_test_window.h"
#include "support/x11_user.h"

#include <X11/X.h>
#include <X11/keysym.h>

using namespace ostrel::platform::desktop;
using desktop_test::Received;
using desktop_test::TestWindow;
using ostrel::platform::POINT;
using ostrel::platform::RECT;

namespace {

std::vector<HWND> all_windows() {
  std::vector<HWND> out;
  // Answering TRUE for each window keeps the enumeration going; a FALSE would end it early and
  // leave `out` incomplete.
  EnumWindows([&out](HWND w) {
    out.push_back(w);
    return ostrel::platform::TRUE;
  });
  return out;
}

// Looks the window up in a fresh enumeration on each call, so the answer fits the moment it is
// asked.
bool listed(HWND w) {
  auto all = all_windows();
  return std::find(all.begin(), all.end(), w) != all.end();
}

} // namespace

TEST(DesktopWindows, TitlesComeWholeInUtf8AndFindTheWindow) {
  // The title mixes ASCII with three-byte characters, so its size in bytes differs from its count
  // of characters; the length check below expects bytes.
  const std::string title = "Kelvo desktop \xE2\x98\x83 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 input-1";
  TestWindow window(title, 40, 40, 120, 80);
  // Here \xE9 is one Latin-1 byte, which is not valid UTF-8 on its own; the expected text below
  // has it as the two bytes C3 A9.
  TestWindow legacy("Caf\xE9 legacy input-1", 60, 60, 50, 50, true, true);
  auto id = static_cast<HWND>(window.id());

  EXPECT_TRUE(listed(id));
  EXPECT_EQ(window_title(id), title);
  EXPECT_EQ(GetWindowTextLengthA(id), static_cast<int>(title.size()));
  // With a null class name the search goes by title alone.
  EXPECT_EQ(FindWindowA(nullptr, title.c_str()), id);
  EXPECT_EQ(FindWindowA(nullptr, "no window has this title input-1"), null_window);
  // WM_NAME in Latin-1 comes out as UTF-8.
  EXPECT_EQ(window_title(static_cast<HWND>(legacy.id())), "Caf\xC3\xA9 legacy input-1");

  // A short buffer never ends inside a character: "☃" (3 bytes) is left out whole.
  char buffer[17];
  // Of the 17 bytes one is for the terminator, leaving 16. "Kelvo desktop " takes 14, and the next
  // character would need bytes 15 to 17, so the copy stops at 14.
  int n = GetWindowTextA(id, buffer, sizeof(buffer));
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "Kelvo desktop ");
  EXPECT_EQ(buffer[n], '\0');

  RECT r;
  ASSERT_TRUE(GetWindowRect(id, &r));
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_EQ(r.bottom - r.top, 80);
  EXPECT_TRUE(IsWindowVisible(id));
}

TEST(DesktopWindows, VisibilityAndVanishedWindows) {
  TestWindow hidden("hidden input-2", 10, 10, 30, 30, false);
  // The id is copied first because destroy() sets the window's own id to 0, and the checks below
  // need the old value.
  auto id = static_cast<HWND>(hidden.id());
  EXPECT_TRUE(IsWindow(id));
  EXPECT_FALSE(IsWindowVisible(id));
  hidden.destroy();
  EXPECT_FALSE(IsWindow(id));
  RECT r;
  EXPECT_FALSE(GetWindowRect(id, &r));
  // The error is read right after the failed GetWindowRect, before another desktop call can
  // replace it.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(format_error_message(GetLastError()), "Invalid window handle.");
  EXPECT_FALSE(SetForegroundWindow(id));
}

TEST(DesktopInput, KeysArePressedAndReleasedInTheForegroundWindow) {
  // Focus and pointer belong to the whole display, so both tests that watch for input take the
  // lock of the same name before opening a window.
  window_test::DisplayLock lock("input");
  TestWindow window("keys input-3", 300, 300, 100, 100);
  auto id = static_cast<HWND>(window.id());
  ASSERT_TRUE(SetForegroundWindow(id));
  EXPECT_EQ(GetForegroundWindow(), id);

  INPUT keys[2];
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  // Letter keys use the capital's code as virtual key. No shift is sent and the window looks up
  // the unshifted keysym, hence XK_k below.
  keys[0].ki.wVk = keys[1].ki.wVk = 'K';
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  EXPECT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
  // Events reach the window over its own connection some time after SendInput returns, so the test
  // polls. Waiting for at least two and then asserting exactly two also catches extra events
  // already read.
  EXPECT_TRUE(window.wait_received([](const std::vector<Received>& r) { return r.size() >= 2; }));
  auto r = window.received();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].type, KeyPress);
  EXPECT_EQ(r[0].keysym, static_cast<unsigned long>(XK_k));
  EXPECT_EQ(r[1].type, KeyRelease);
  EXPECT_EQ(r[1].keysym, static_cast<unsigned long>(XK_k));
}

TEST(DesktopInput, ClicksLandWhereThePointerIs) {
  window_test::DisplayLock lock("input");
  TestWindow window("clicks input-4", 500, 320, 100, 100);
  ASSERT_TRUE(SetForegroundWindow(static_cast<HWND>(window.id())));
  // SetCursorPos takes root coordinates. The window's corner is at (500, 320), so root (530, 360)
  // should arrive in the events as (30, 40).
  ASSERT_TRUE(SetCursorPos(500 + 30, 320 + 40));
  POINT p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 530);
  EXPECT_EQ(p.y, 360);

  INPUT click;
  click.type = INPUT_MOUSE;
  click.mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
  EXPECT_EQ(SendInput(1, &click, sizeof(INPUT)), 1u);
  // The same record is sent again with only the flag changed, so the release happens at the same
  // place as the press.
  click.mi.dwFlags = MOUSEEVENTF_RIGHTUP;
  EXPECT_EQ(SendInput(1, &click, sizeof(INPUT)), 1u);
  EXPECT_TRUE(window.wait_received([](const std::vector<Received>& r) { return r.size() >= 2; }));
  auto r = window.received();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].type, ButtonPress);
  // X numbers the buttons left 1, middle 2, right 3.
  EXPECT_EQ(r[0].button, 3u);
  EXPECT_EQ(r[0].x, 30);
  EXPECT_EQ(r[0].y, 40);
  EXPECT_EQ(r[1].type, ButtonRelease);
}

TEST(DesktopInput, BadRecordsAreRefused) {
  INPUT key;
  key.type = INPUT_KEYBOARD;
  key.ki.wVk = 0xFF; // no key
  EXPECT_EQ(SendInput(1, &key, sizeof(INPUT)), 0u);
  // A record size other than sizeof(INPUT) refuses the whole call, and the reason is left in
  // GetLastError.
  EXPECT_EQ(SendInput(1, &key, 3), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
