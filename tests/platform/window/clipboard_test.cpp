/*
 * Checks copy and paste both ways between this process, through Win32 clipboard calls, and a
 * second X client that speaks the selection protocol itself. copy_text and paste_text are the
 * program's side; OtherClient pulls with paste() or, after copy(), serves requests from a thread.
 * The tests that use OtherClient take the "clipboard" DisplayLock first, because the selection
 * belongs to the whole display. The last test checks the UTF-8 and wide conversions alone.
 */
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include "platform/window/win32_clipboard.h"
#include "window_harness.h"

using namespace window_test;

namespace {

// Another program's side of the selection, on its own connection.
class OtherClient {
public:
  OtherClient()
      : window_(XCreateSimpleWindow(user_.display(), DefaultRootWindow(user_.display()), 0, 0, 1, 1, 0, 0, 0)) {
    clipboard_ = XInternAtom(user_.display(), "CLIPBOARD", False);
    utf8_ = XInternAtom(user_.display(), "UTF8_STRING", False);
  }
  ~OtherClient() {
    // The thread uses window_ and the connection, so it is stopped and joined before either goes
    // away.
    stop_ = true;
    if (server_.joinable()) {
      server_.join();
    }
    XDestroyWindow(user_.display(), window_);
  }

  // Asks the clipboard's owner for UTF-8 text, as any program pastes.
  std::string paste() {
    Display* d = user_.display();
    const Atom property = XInternAtom(d, "PASTE", False);
    XConvertSelection(d, clipboard_, utf8_, property, window_, CurrentTime);
    XFlush(d);
    // Polling against a deadline, rather than blocking for the next event, turns an owner that
    // never answers into "<timeout>" instead of a hung test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      XEvent event;
      if (XCheckTypedWindowEvent(d, window_, SelectionNotify, &event)) {
        // The protocol reports a refused conversion as a notify without a property.
        if (event.xselection.property == None) {
          return "<refused>";
        }
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so up to 4 MiB is read; True deletes the property once
        // it is read whole.
        XGetWindowProperty(d, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        std::string text(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return "<timeout>";
  }

  // Takes the selection and serves `text` until destroyed, as a program that copied.
  void copy(std::string text) {
    Display* d = user_.display();
    // After the sync the server knows the new owner, so a paste made as soon as copy() returns
    // already finds it. Requests that arrive before the thread runs wait in the queue.
    XSetSelectionOwner(d, clipboard_, window_, CurrentTime);
    XSync(d, False);
    // The thread has the connection to itself until the destructor joins it. Call copy() once per
    // object: assigning over a running std::thread ends the process.
    server_ = std::thread([this, d, text = std::move(text)] {
      while (!stop_) {
        XEvent event;
        if (!XCheckTypedWindowEvent(d, window_, SelectionRequest, &event)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        const XSelectionRequestEvent& r = event.xselectionrequest;
        XEvent reply{};
        // The reply starts as a refusal (property None) and becomes an acceptance only for
        // UTF8_STRING. The text must be in the property before the notify goes out, since the
        // requestor reads it on that signal.
        reply.xselection = {SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, None, r.time};
        if (r.target == utf8_) {
          XChangeProperty(d, r.requestor, r.property, utf8_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
          reply.xselection.property = r.property;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
      }
    });
  }

private:
  // Declared before window_, whose initializer needs this connection open; it is also closed after
  // the destructor body has destroyed the window.
  User user_;
  ::Window window_;
  Atom clipboard_ = None;
  Atom utf8_ = None;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

std::wstring to_wide(const std::string& utf8) {
  // A length of -1 counts the terminator too: "abc" gives 4, and pop_back leaves 3. Empty text
  // gives 1, so pop_back always has a character to remove.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
  wide.pop_back();
  return wide;
}

// The program's copy: wide text into a global block, handed to the clipboard.
void copy_text(const std::string& utf8) {
  // A failed ASSERT leaves only this helper, and the calling test goes on.
  const std::wstring wide = to_wide(utf8);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (wide.size() + 1) * sizeof(WCHAR));
  std::memcpy(GlobalLock(block), wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  // On success the clipboard owns the block, so it is not freed here.
  ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  CloseClipboard();
}

// The bracketed results tell a clipboard that would not open from one without text when a
// comparison fails.
std::string paste_text() {
  if (!OpenClipboard(nullptr)) {
    return "<not open>";
  }
  std::string out = "<none>";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    // The handle stays the clipboard's: the text is converted while it is locked and the clipboard
    // open, and it is not freed.
    const auto* wide = static_cast<const WCHAR*>(GlobalLock(data));
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    out.assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    GlobalUnlock(data);
  }
  CloseClipboard();
  return out;
}

TEST(Clipboard, CopiedTextIsServedToOtherPrograms) {
  DisplayLock lock("clipboard");
  OtherClient other;
  // Holds characters of two, three and four UTF-8 bytes.
  const std::string text = "Grüße, 世界 😀";
  copy_text(text);
  // paste() waits on this thread without pumping messages, so the program has to answer the
  // request from elsewhere.
  EXPECT_EQ(other.paste(), text);
  EXPECT_EQ(paste_text(), text); // and to this program, without a round trip
}

TEST(Clipboard, TextCopiedByAnotherProgramIsPasted) {
  DisplayLock lock("clipboard");
  OtherClient other;
  const std::string text = "añb ∑ 日本語 😀";
  other.copy(text);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(paste_text(), text);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE narrow = GetClipboardData(CF_TEXT);
  ASSERT_NE(narrow, nullptr);
  // Narrow text is expected as UTF-8 too, not in a legacy code page.
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(narrow)), text.c_str());
  GlobalUnlock(narrow);
  CloseClipboard();
}

// A paste right after another program copied over this program's text takes the other program's, though this
// program may not yet have read that it lost the clipboard.
TEST(Clipboard, APasteRightAfterAnotherProgramCopiesTakesItsText) {
  DisplayLock lock("clipboard");
  // Repeated because the outcome depends on timing between two connections.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    copy_text("ours " + std::to_string(round));
    const std::string theirs = "theirs " + std::to_string(round);
    // Made anew each round: destroying its window gives up the selection before the next
    // copy_text.
    OtherClient other;
    other.copy(theirs);
    ASSERT_EQ(paste_text(), theirs);
  }
}

TEST(Clipboard, OpenedByOneThreadAtATime) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Starts true, so only a refused open in the thread can make it false; the join comes before it
  // is read.
  bool other_opened = true;
  std::thread([&] { other_opened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(other_opened);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT + 100), nullptr);
  CloseClipboard();
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "closed";
}

TEST(Clipboard, Utf8AndWideConversions) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  // In the malformed rows each bad byte yields its own U+FFFD, so the two bytes E2 82 give two.
  // The literals around the stray byte are split because a following b would be read as another
  // hex digit.
  const Case cases[] = {
      {"", L""},
      {"abc", L"abc"},
      {"\xC3\xA9", L"\u00E9"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},
      {"a\xFF"
       "b",
       L"a\uFFFD"
       "b"},                                   // a stray byte
      {"\xC0\xAF", L"\uFFFD\uFFFD"},           // an over-long form
      {"\xE2\x82", L"\uFFFD\uFFFD"},           // cut short
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_wide(c.utf8), c.wide) << c.utf8;
  }
  // The unpaired surrogate becomes the three bytes EF BF BD, five in all with x and y. The
  // explicit length means no terminator is written.
  const std::wstring lone = {L'x', static_cast<wchar_t>(0xD800), L'y'};
  char out[16] = {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, lone.data(), static_cast<int>(lone.size()), out, sizeof out, nullptr, nullptr);
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), "x\xEF\xBF\xBDy");
  // Three bytes do not fit in two, and the call reports 0 rather than a partial count.
  char small[2];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abc", 3, small, 2, nullptr, nullptr), 0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 0), 0);
}

} // namespace
