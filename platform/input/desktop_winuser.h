#pragma once
// The desktop-window, foreground and synthetic-input calls of the platform,
// with its names, records and constants, over X11 (x11_desktop.h). HWND here
// names another program's top-level window (the X window id), unlike the
// window layer's HWND of this program's own windows. Text is UTF-8: the "A"
// calls take and give whole UTF-8 titles.
// Thread rules: any thread; each call runs under the shared connection's
// lock. GetLastError is per thread.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/sys/win_base_types.h"

namespace ostrel::platform::desktop {

enum class HWND : std::uint64_t {};
constexpr HWND null_window{};

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

constexpr DWORD INPUT_MOUSE = 0;
constexpr DWORD INPUT_KEYBOARD = 1;

constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

struct MOUSEINPUT {
  LONG dx = 0;
  LONG dy = 0;
  DWORD mouseData = 0;
  DWORD dwFlags = 0;
  DWORD time = 0;
  std::uintptr_t dwExtraInfo = 0;
};

struct KEYBDINPUT {
  WORD wVk = 0;
  WORD wScan = 0;
  DWORD dwFlags = 0;
  DWORD time = 0;
  std::uintptr_t dwExtraInfo = 0;
};

struct INPUT {
  DWORD type = INPUT_MOUSE;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
  };
  INPUT() : mi() {}
};

// Top-level windows of every program in the desktop's order; stops when the
// callback answers FALSE.
BOOL EnumWindows(const std::function<BOOL(HWND)>& callback);
// The first top-level window whose whole title equals `title` (class names
// are not kept on this desktop: `class_name` must be null); null_window when
// none.
HWND FindWindowA(const char* class_name, const char* title);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
// Bytes of the UTF-8 title.
int GetWindowTextLengthA(HWND window);
// Copies at most `max_count - 1` bytes of the title and a terminating zero,
// cut at a character boundary; returns the bytes copied.
int GetWindowTextA(HWND window, char* text, int max_count);
// The whole title (the convenience every caller here wants).
std::string window_title(HWND window);
// The window's own area in desktop coordinates.
BOOL GetWindowRect(HWND window, RECT* rect);

HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);
// Gives the window the keyboard focus; returns the window that had it.
HWND SetActiveWindow(HWND window);

BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
// Plays the records in order; returns how many were played before the first
// that failed.
UINT SendInput(UINT count, const INPUT* inputs, int size);

DWORD GetLastError();
void SetLastError(DWORD code);
// The message text of an error code (FormatMessageA from the system table),
// without a trailing line break.
std::string format_error_message(DWORD code);

} // namespace ostrel::platform::desktop
