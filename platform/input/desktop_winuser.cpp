/*
 * Offers a set of Win32 window, cursor and input calls on top of an X11 desktop. Calls that need
 * the desktop go through with_desktop(), which locks the shared X11Desktop for the length of one
 * function. Window handles are X window ids, cast both ways. Calls that report an error code leave
 * it in last_error, where GetLastError() finds it. SendInput turns virtual-key codes into key
 * symbols before it injects them.
 */
#include "platform/input/desktop_winuser.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include <X11/keysym.h>

#include "platform/input/x11_desktop.h"

namespace ostrel::platform::desktop {

namespace {

// One per thread, as in Win32. Successful calls do not reset it, so it means something only right
// after a failure.
thread_local DWORD last_error = ERROR_SUCCESS;

::Window xid(HWND w) { return static_cast<::Window>(w); }

BOOL fail(DWORD code) {
  last_error = code;
  return FALSE;
}

// Virtual-key codes to key symbols; letters as their lower-case symbols, so
// that no shift is needed to produce them.
std::optional<unsigned long> keysym_of(WORD vk) {
  // For A to Z and 0 to 9 the virtual-key code equals the ASCII code: 67, 'C', gives XK_a + 2,
  // which is XK_c.
  if (vk >= 'A' && vk <= 'Z') {
    return XK_a + (vk - 'A');
  }
  if (vk >= '0' && vk <= '9') {
    return XK_0 + (vk - '0');
  }
  if (vk >= 112 && vk <= 123) {
    return XK_F1 + (vk - 112);
  }
  static const std::pair<WORD, unsigned long> table[] = {
      {8, XK_BackSpace},   {9, XK_Tab},     {13, XK_Return}, {27, XK_Escape},   {32, XK_space},    {33, XK_Prior},
      {34, XK_Next},       {35, XK_End},    {36, XK_Home},   {37, XK_Left},     {38, XK_Up},       {39, XK_Right},
      {40, XK_Down},       {45, XK_Insert}, {46, XK_Delete}, {160, XK_Shift_L}, {161, XK_Shift_R}, {162, XK_Control_L},
      {163, XK_Control_R}, {164, XK_Alt_L}, {165, XK_Alt_R},
  };
  for (const auto& [code, sym] : table) {
    if (code == vk) {
      return sym;
    }
  }
  return std::nullopt;
}

// Plain `auto` drops references, so the result is a value made while the lock is still held.
template <typename Fn> auto with_desktop(Fn&& fn) {
  auto& d = X11Desktop::shared();
  std::lock_guard lock(d.mutex());
  return fn(d);
}

} // namespace

BOOL EnumWindows(const std::function<BOOL(HWND)>& callback) {
  auto windows = with_desktop([](X11Desktop& d) { return d.top_level_windows(); });
  // The list is a snapshot and the lock is free again here, so the callback may call the other
  // functions of this API; a window may have closed by the time it is reached.
  for (::Window w : windows) {
    if (!callback(static_cast<HWND>(w))) {
      break;
    }
  }
  return TRUE;
}

HWND FindWindowA(const char* class_name, const char* title) {
  // Only a search by title is supported: a class name, or no title, is refused. The title must
  // match in full; no match returns null_window and leaves last_error untouched.
  if (class_name != nullptr || title == nullptr) {
    last_error = ERROR_NOT_SUPPORTED;
    return null_window;
  }
  return with_desktop([title](X11Desktop& d) {
    for (::Window w : d.top_level_windows()) {
      if (d.title(w) == title) {
        return static_cast<HWND>(w);
      }
    }
    return null_window;
  });
}

BOOL IsWindow(HWND window) {
  return with_desktop([window](X11Desktop& d) { return d.exists(xid(window)) ? TRUE : FALSE; });
}

BOOL IsWindowVisible(HWND window) {
  return with_desktop([window](X11Desktop& d) { return d.viewable(xid(window)) ? TRUE : FALSE; });
}

std::string window_title(HWND window) {
  return with_desktop([window](X11Desktop& d) { return d.title(xid(window)); });
}

int GetWindowTextLengthA(HWND window) { return static_cast<int>(window_title(window).size()); }

int GetWindowTextA(HWND window, char* text, int max_count) {
  if (text == nullptr || max_count <= 0) {
    return 0;
  }
  std::string title = window_title(window);
  // One byte is kept for the terminator. The loop backs off while the first byte left out is a
  // UTF-8 continuation byte (10xxxxxx): for "aé", bytes 61 C3 A9, and max_count 3, n goes from 2
  // to 1 and just "a" is copied.
  std::size_t n = std::min(title.size(), static_cast<std::size_t>(max_count - 1));
  while (n > 0 && n < title.size() && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) {
    --n; // never half a character
  }
  std::memcpy(text, title.data(), n);
  text[n] = '\0';
  return static_cast<int>(n);
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  auto r = with_desktop([window](X11Desktop& d) { return d.rect(xid(window)); });
  if (!r) {
    return fail(ERROR_INVALID_WINDOW_HANDLE);
  }
  rect->left = r->x;
  rect->top = r->y;
  rect->right = r->x + static_cast<LONG>(r->width);
  rect->bottom = r->y + static_cast<LONG>(r->height);
  return TRUE;
}

HWND GetForegroundWindow() {
  return with_desktop([](X11Desktop& d) { return static_cast<HWND>(d.active_window()); });
}

BOOL SetForegroundWindow(HWND window) {
  bool ok = with_desktop([window](X11Desktop& d) { return d.activate(xid(window)); });
  return ok ? TRUE : fail(ERROR_INVALID_WINDOW_HANDLE);
}

HWND SetActiveWindow(HWND window) {
  // The previous window is read before focus() can change it, because it is the return value.
  return with_desktop([window](X11Desktop& d) {
    ::Window previous = d.active_window();
    if (!d.focus(xid(window))) {
      last_error = ERROR_INVALID_WINDOW_HANDLE;
      return null_window;
    }
    return static_cast<HWND>(previous);
  });
}

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  auto p = with_desktop([](X11Desktop& d) { return d.pointer(); });
  if (!p) {
    return fail(ERROR_ACCESS_DENIED);
  }
  point->x = p->x;
  point->y = p->y;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  return with_desktop([x, y](X11Desktop& d) { return d.warp_pointer(x, y); }) ? TRUE : fail(ERROR_ACCESS_DENIED);
}

UINT SendInput(UINT count, const INPUT* inputs, int size) {
  if (inputs == nullptr || size != static_cast<int>(sizeof(INPUT))) {
    last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  // The lock is held for the whole batch, so no other call through with_desktop() comes between
  // its events.
  return with_desktop([&](X11Desktop& d) {
    for (UINT i = 0; i < count; ++i) {
      const INPUT& in = inputs[i];
      bool ok = false;
      if (in.type == INPUT_MOUSE) {
        DWORD f = in.mi.dwFlags;
        // Flags are tried in a fixed order, press before release, so one event with both makes a
        // click; after a failure the event's other flags are skipped.
        ok = true;
        if (f & MOUSEEVENTF_LEFTDOWN)
          ok = ok && d.fake_button(1, true);
        if (f & MOUSEEVENTF_LEFTUP)
          ok = ok && d.fake_button(1, false);
        if (f & MOUSEEVENTF_RIGHTDOWN)
          ok = ok && d.fake_button(3, true);
        if (f & MOUSEEVENTF_RIGHTUP)
          ok = ok && d.fake_button(3, false);
      } else if (in.type == INPUT_KEYBOARD) {
        if (auto sym = keysym_of(in.ki.wVk)) {
          ok = d.fake_key(*sym, (in.ki.dwFlags & KEYEVENTF_KEYUP) == 0);
        }
      }
      if (!ok) {
        last_error = ERROR_ACCESS_DENIED;
        // Stops at the first event that fails and returns how many went before it: a failure at
        // index 2 returns 2, with the first two already injected. A key without a symbol counts as
        // a failure.
        return i;
      }
    }
    return count;
  });
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

std::string format_error_message(DWORD code) {
  switch (code) {
  case ERROR_SUCCESS:
    return "The operation completed successfully.";
  case ERROR_ACCESS_DENIED:
    return "Access is denied.";
  case ERROR_NOT_SUPPORTED:
    return "The request is not supported.";
  case ERROR_INVALID_PARAMETER:
    return "The parameter is incorrect.";
  case ERROR_INVALID_WINDOW_HANDLE:
    return "Invalid window handle.";
  default:
    return "Unknown error " + std::to_string(code);
  }
}

} // namespace ostrel::platform::desktop
