#pragma once
// Windows, messages and input with the semantics of the platform's window
// interface, over X11.
//
// Threads: as on the platform, each thread has its own message queue; a
// window belongs to the thread that created it, its procedure runs on that
// thread, and only that thread pumps, changes or destroys it. Any thread may
// post to a window (PostMessageA) or ask its client size.
//
// Differences a reader should know:
// - The outer rectangle of a window is its client rectangle: the frame
//   belongs to the window manager, so AdjustWindowRect leaves a rectangle as
//   it is and the size given to CreateWindowExA is the client size.
// - WM_CHAR and WM_SYSCHAR carry a Unicode code point (UTF-32) in wParam, for
//   ANSI and wide windows alike, so non-ASCII text arrives intact.
// - Shift, Control and Alt key messages carry VK_LSHIFT/VK_RSHIFT,
//   VK_LCONTROL/VK_RCONTROL and VK_LMENU/VK_RMENU.
// - WM_SIZE and WM_CLOSE (the close button) are sent to the procedure from
//   inside PeekMessageA, as the platform delivers sent messages; input
//   messages are posted and returned by it. Mouse moves are coalesced.
// - Window and class handles stay valid until destroyed; a destroyed handle
//   is refused (FALSE, 0 or null) by every call.

#include "platform/window/win32_types.h"

namespace ostrel::platform {

HINSTANCE GetModuleHandleA(const char* module_name);

ATOM RegisterClassA(const WNDCLASSA* window_class);
// Fails while windows of the class exist.
BOOL UnregisterClassA(const char* class_name, HINSTANCE instance);

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style);

// Sends WM_CREATE (lParam: CREATESTRUCTA*) before it returns; a result of -1
// destroys the window again. Null when the class is unknown or no display
// can be opened.
HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY, then destroys the window; only on the owning thread.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Calls the window's procedure; only on the owning thread (0 elsewhere).
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Queues a message for the window's thread; any thread.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);

// Takes X events of this thread's connection into the queue, then returns
// one message (posted ones first, then input, then WM_QUIT). With
// PM_REMOVE the message leaves the queue. FALSE when none matches.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
// The time of the last message PeekMessageA took out of this thread's queue: for input, the X server's time of
// the event in milliseconds (wrapping, as the platform's does), for WM_CHAR that of its key; 0 for posted
// messages, or before any message was taken.
LONG GetMessageTime();
// For key-down messages, queues the characters of that key press as
// WM_CHAR (WM_SYSCHAR after WM_SYSKEYDOWN) messages to be returned next.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
// GWL_STYLE and GWL_EXSTYLE take effect at once: the caption and frame bits
// decide the decorations, WS_EX_TOPMOST keeps the window above others.
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
LONG GetWindowLongA(HWND hwnd, int index);

// SW_HIDE, SW_SHOWNORMAL/SW_RESTORE, SW_SHOW, SW_SHOWMAXIMIZED. A maximised
// window without caption (WS_POPUP) covers its whole monitor (full screen);
// with a caption it fills the monitor as a maximised window. Returns whether
// the window was visible before.
BOOL ShowWindow(HWND hwnd, int command);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);

BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL SetWindowTextA(HWND hwnd, const char* text);

// SM_CXSCREEN and SM_CYSCREEN: the size of the primary monitor, the one at (0, 0) (the whole X screen without
// XRandR); 0 for other indices or without a display.
int GetSystemMetrics(int index);

} // namespace ostrel::platform
