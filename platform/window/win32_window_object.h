#pragma once
// The object behind an HWND: an X11 window plus the state the platform keeps
// per window (procedure, styles, user data, placement, key state, icons).
// Owned by the window registry; touched only on its owning thread except for
// the NativeWindow calls.

#include <bitset>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/window/win32_types.h"
#include "platform/window/x11_window.h"

namespace ostrel::platform {

class MessageQueue;

class Win32WindowObject : public X11Window {
public:
  Win32WindowObject(MessageQueue& queue, WNDPROC proc, std::string class_name, const std::string& title, DWORD style,
                    DWORD ex_style, int x, int y, unsigned width, unsigned height, bool placed);

  // The style bits that describe state (visible, maximised) come from the window.
  DWORD current_style() const;
  // Decorations and the top-most state from the style bits.
  void apply_styles();

  MessageQueue& queue;
  const std::thread::id owner;
  WNDPROC proc;
  const std::string class_name;
  LONG_PTR user_data = 0;
  DWORD style;
  DWORD ex_style;
  bool maximized = false;
  X11Rect normal_rect; // where the window returns from maximised
  std::uint32_t last_width = 0;
  std::uint32_t last_height = 0;
  std::bitset<256> keys_down;
  HICON icons[2]{};
  bool destroying = false;
};

// Unregisters and frees a window without sending it messages; for a queue
// whose thread is ending.
void release_window(Win32WindowObject* window);

} // namespace ostrel::platform
