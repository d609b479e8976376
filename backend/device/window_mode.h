#pragma once
// Full-screen bookkeeping of one native window: the placement and styles to
// return to when it leaves full-screen or borderless mode.

#include "platform/window/win32_types.h"

namespace ostrel::backend {

struct WindowMode {
  platform::HWND hwnd = nullptr;
  bool windowed = true;
  platform::WINDOWPLACEMENT placement{}; // saved when leaving windowed mode
  platform::DWORD style = 0;             // saved once, on the first switch; 0 = not yet saved
  platform::DWORD ex_style = 0;          // likewise
};

} // namespace ostrel::backend
