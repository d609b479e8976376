// ImGui's copy and paste through the clipboard glue, on a real X display.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/passes/imgui_platform.h"
#include "platform/window/win32_clipboard.h"
#include "support/log_capture.h"
#include "support/x11_user.h"

namespace {

using namespace ostrel;
using namespace ostrel::imgui;

// Wide units of the clipboard's text, terminator excluded; -1 without wide text.
int wide_units_on_clipboard() {
  // Held until the function returns, as the clipboard must be open while its data is read.
  const ClipboardLock lock;
  // The memory stays the clipboard's own, so it is unlocked below but not freed.
  platform::HANDLE memory = platform::GetClipboardData(platform::CF_UNICODETEXT);
  const auto* text = static_cast<const platform::WCHAR*>(platform::GlobalLock(memory));
  if (!text) {
    return -1;
  }
  int units = 0;
  while (text[units] != 0) {
    ++units;
  }
  platform::GlobalUnlock(memory);
  return units;
}

TEST(UiClipboard, CopiedTextPastesBackByteForByte) {
  window_test::DisplayLock display("clipboard");
  PlatformState state;
  struct Case {
    std::string text;
    int units;
  };
  // The first literal is split because a hex escape takes in every hex digit after it, and the "e"
  // would join \x9F. The third text has 4 units: two ideographs, a space and the emoji. The emoji
  // is one unit, so a wide character here holds a whole code point.
  const std::vector<Case> cases = {
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       5}, // five letters, two beyond ASCII
      {"plain", 5},
      {"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", 4}, // CJK, space, an emoji
      {"two\nlines", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test_support::LogCapture log("imui");
    set_clipboard_text(&state, c.text.c_str());
    EXPECT_TRUE(log.has_line("Data set to clipboard successfully"));
    EXPECT_EQ(wide_units_on_clipboard(), c.units);
    // Proves that the read goes to the clipboard and doesn't return what the state last held.
    state.clipboard_text = "stale";
    EXPECT_EQ(std::string(get_clipboard_text(&state)), c.text);
    EXPECT_TRUE(log.has_line("Data read from clipboard successfully"));
  }
}

TEST(UiClipboard, CopyingNothingEmptiesTheClipboard) {
  window_test::DisplayLock display("clipboard");
  PlatformState state;
  set_clipboard_text(&state, "before");
  ASSERT_TRUE(clipboard_has_text());

  // Started after the first copy, so the lines found below stem from the empty one.
  test_support::LogCapture log("imui");
  // Empty text is logged as a failure, but "before" must be gone afterwards.
  set_clipboard_text(&state, "");
  EXPECT_TRUE(log.has_line("Failed to set data to clipboard"));
  EXPECT_FALSE(clipboard_has_text());
  // The reader has to return an empty string and not null, from which a std::string can't be
  // built.
  EXPECT_EQ(std::string(get_clipboard_text(&state)), "");
  EXPECT_TRUE(log.has_line("Failed to read from clipboard"));
}

} // namespace
