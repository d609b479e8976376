#pragma once
// A native desktop window whose messages become calls of seven handlers.
//
// Thread rules: created, pumped (poll_events), changed and destroyed on one
// thread, the one whose message queue it belongs to; handlers run there,
// from inside poll_events.

#include <functional>
#include <memory>
#include <string>

#include "base/image.h"
#include "backend/device/input_codes.h"
#include "backend/device/window_mode.h"
#include "platform/window/win32_types.h"

namespace ostrel::backend {

class Window {
public:
  // Creates and shows the native window with a client area of `size`. Throws
  // std::runtime_error "Cannot Get H_Instance"; a failed native creation
  // leaves a Window without native window (not alive, no mode).
  Window(std::string class_name, std::string title, const utils::ImgSize &size);
  // Calls the close handler when alive, then destroys the native window.
  ~Window();
  Window(const Window &) = delete;
  Window &operator=(const Window &) = delete;

  void set_resize_handler(std::function<void(const utils::ImgSize &)> handler);
  void set_close_handler(std::function<void()> handler);
  void set_mouse_button_handler(std::function<void(input::Mouse_Code, input::Key_action)> handler);
  void set_cursor_handler(std::function<void(double, double)> handler);
  void set_key_handler(std::function<void(input::Key_code, input::Key_action)> handler);
  void set_char_handler(std::function<void(unsigned)> handler);
  void set_scroll_handler(std::function<void(double, double)> handler);

  // Calls the close handler when alive; the native window stays.
  void request_close();
  // Client area in pixels; 0 x 0 without native window.
  utils::ImgSize client_size() const;
  // Leave windowed mode for full screen (or borderless, on top) with `on`,
  // return to it without; asking for the current mode does nothing.
  void set_fullscreen(bool on);
  void set_borderless(bool on);
  // True in full-screen or borderless mode.
  bool is_fullscreen() const;
  // Installs an 8-bit RGBA image as the small and big icon. Throws
  // std::invalid_argument for other images, std::runtime_error when the
  // native icon cannot be made.
  void set_icon(const utils::Image &image);

  // The native window (null when creation failed); what a swap chain presents to.
  platform::HWND native_handle() const { return hwnd; }

private:
  static platform::LRESULT window_proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                       platform::LPARAM lparam);
  platform::LRESULT handle(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam);
  void switch_mode(bool on, int show_command);

  platform::HWND hwnd = nullptr;
  std::string class_name;
  std::string title;
  platform::WNDCLASSA window_class{};
  bool alive = false;
  std::function<void(const utils::ImgSize &)> on_resize;
  std::function<void()> on_close;
  std::function<void(input::Mouse_Code, input::Key_action)> on_mouse_button;
  std::function<void(double, double)> on_cursor;
  std::function<void(input::Key_code, input::Key_action)> on_key;
  std::function<void(unsigned)> on_char;
  std::function<void(double, double)> on_scroll;
  std::unique_ptr<WindowMode> mode;
  platform::HICON icon = nullptr; // installed icon, destroyed after the window
};

} // namespace ostrel::backend
