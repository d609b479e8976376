/*
 * Keeps the style bits of a window and turns them into decorations and the top-most state, once
 * while it is constructed and again whenever apply_styles is called after a change.
 */
#include "platform/window/win32_window_object.h"

#include "platform/window/message_queue.h"

namespace ostrel::platform {

// Visible and maximised are stripped from the stored style because current_style adds them from
// live state.
Win32WindowObject::Win32WindowObject(MessageQueue& q, WNDPROC p, std::string cls, const std::string& title, DWORD st,
                                     DWORD ex, int x, int y, unsigned width, unsigned height, bool placed)
    : X11Window(q.connection(), title, x, y, width, height, placed), queue(q), owner(std::this_thread::get_id()),
      proc(p), class_name(std::move(cls)), style(st & ~(WS_VISIBLE | WS_MAXIMIZE)), ex_style(ex), last_width(width),
      last_height(height) {
  apply_styles();
}

DWORD Win32WindowObject::current_style() const {
  return style | (mapped() ? WS_VISIBLE : 0) | (maximized ? WS_MAXIMIZE : 0);
}

void Win32WindowObject::apply_styles() {
  // One of these bits is enough for a frame.
  set_decorated((style & (WS_CAPTION | WS_THICKFRAME)) != 0);
  set_state(connection().atoms().net_wm_state_above, (ex_style & WS_EX_TOPMOST) != 0);
}

} // namespace ostrel::platform
