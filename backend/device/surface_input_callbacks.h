#pragma once
// One set of input callbacks registered on a surface; each may be empty.
// Called on the thread that pumps the surface's window.

#include <functional>

#include "backend/device/input_codes.h"

namespace ostrel::backend {

struct SurfaceInputcallbacks {
  std::function<void(input::Key_code, input::Key_action)> on_key;
  std::function<void(double x, double y)> on_cursor; // client coordinates in pixels
  std::function<void(input::Mouse_Code, input::Key_action)> on_mouse_button;
  std::function<void(double x_offset, double y_offset)> on_scroll;
  std::function<void(unsigned)> on_char; // a Unicode code point
};

} // namespace ostrel::backend
