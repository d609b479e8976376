/*
 * Connects a native window's events to the callbacks registered on a surface, creates such
 * surfaces and pumps their messages. Messages dispatched by poll_events reach the window, whose
 * handlers, set in the constructor, pass input to the registered records through fan_out and new
 * sizes to notify_resize. The handlers hold a pointer to the surface, so the destructor clears
 * them before the members go.
 */
#include "backend/device/surface_context.h"

#include <stdexcept>
#include <string>

#include "backend/device/logger.h"
#include "platform/window/win32_window.h"

namespace ostrel::backend {

using input::Key_action;
using input::Key_code;
using input::Mouse_Code;

SurfaceContext::SurfaceContext(std::shared_ptr<Window> window_) : window(std::move(window_)) {
  window->set_resize_handler([this](const utils::ImgSize& size) {
    notify_resize({static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)});
  });
  window->set_close_handler([this] {
    if (close_callback) {
      close_callback();
    }
  });
  // The member pointer tells fan_out which callback of each record to run; the other input
  // handlers work the same way.
  window->set_key_handler(
      [this](Key_code code, Key_action action) { fan_out(&SurfaceInputcallbacks::on_key, code, action); });
  window->set_mouse_button_handler(
      [this](Mouse_Code code, Key_action action) { fan_out(&SurfaceInputcallbacks::on_mouse_button, code, action); });
  window->set_cursor_handler([this](double x, double y) { fan_out(&SurfaceInputcallbacks::on_cursor, x, y); });
  window->set_char_handler([this](unsigned code) { fan_out(&SurfaceInputcallbacks::on_char, code); });
  window->set_scroll_handler([this](double x, double y) { fan_out(&SurfaceInputcallbacks::on_scroll, x, y); });
}

SurfaceContext::~SurfaceContext() {
  // The handlers point into this object, whose callbacks go before the
  // window does: unhook them so that the window's destruction calls nothing.
  window->set_resize_handler({});
  window->set_close_handler({});
  window->set_key_handler({});
  window->set_mouse_button_handler({});
  window->set_cursor_handler({});
  window->set_char_handler({});
  window->set_scroll_handler({});
}

// A record added by a callback is first reached by the next event, and one removed during a round
// is still called in it.
template <typename Member, typename... Args> void SurfaceContext::fan_out(Member member, const Args&... args) const {
  // A copy, so that a callback may add or remove records while it runs.
  const std::vector<SurfaceInputcallbacks> records = input_callbacks;
  for (const SurfaceInputcallbacks& record : records) {
    // Records may leave callbacks unset; calling an empty std::function would throw
    // std::bad_function_call.
    if (const auto& fn = record.*member) {
      fn(args...);
    }
  }
}

void SurfaceContext::close() {
  window->request_close();
  // Set after the request returns, so code that runs during the request still reads 0 from
  // is_closed.
  closed = 1;
}

std::uint32_t SurfaceContext::is_closed() const { return closed; }

void SurfaceContext::append_input_callbacks(const SurfaceInputcallbacks& callbacks) {
  input_callbacks.push_back(callbacks);
}

std::uint32_t SurfaceContext::add_input_callbacks(const SurfaceInputcallbacks& callbacks) {
  input_callbacks.push_back(callbacks);
  // The new record's position: with two records already there it is 2.
  return static_cast<std::uint32_t>(input_callbacks.size() - 1);
}

void SurfaceContext::remove_input_callbacks(std::uint32_t index) {
  // With three records the valid indexes are 0 to 2; 3 throws before anything is erased.
  if (index >= input_callbacks.size()) {
    throw std::out_of_range("Input callbacks index " + std::to_string(index) + " out of range");
  }
  input_callbacks.erase(input_callbacks.begin() + index);
}

// Replaces the earlier callback; an empty one stops the calls, though resizes are still logged.
void SurfaceContext::set_resize_callback(SurfaceResizeCallback callback) { resize_callback = std::move(callback); }

void SurfaceContext::set_close_callback(std::function<bool()> callback) { close_callback = std::move(callback); }

SurfaceSize SurfaceContext::client_size() const {
  const utils::ImgSize size = window->client_size();
  return {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
}

void SurfaceContext::set_fullscreen(bool on) { window->set_fullscreen(on); }

bool SurfaceContext::is_fullscreen() const { return window->is_fullscreen(); }

void SurfaceContext::set_borderless(bool on) { window->set_borderless(on); }

bool SurfaceContext::is_borderless() const { return window->is_fullscreen(); }

void SurfaceContext::notify_resize(const SurfaceSize& size) {
  get_device_logger()->info("Window Surface Resize {} {}", size.width, size.height);
  if (resize_callback) {
    resize_callback(size);
  }
}

platform::HWND SurfaceContext::native_window() const { return window->native_handle(); }

std::unique_ptr<ISurfaceContext> create_surface_context(const WindowDesc& desc) {
  // The window class is named after the title: "Demo" gives "Demo_class".
  auto window = std::make_shared<Window>(desc.title + "_class", desc.title, utils::ImgSize{desc.width, desc.height});
  if (desc.icon) {
    window->set_icon(*desc.icon);
  }
  // Moved, so the surface ends up with the reference made here and its destruction lets the window
  // go.
  return std::make_unique<SurfaceContext>(std::move(window));
}

std::optional<SurfaceSize> primary_monitor_size() {
  const int width = platform::GetSystemMetrics(platform::SM_CXSCREEN);
  const int height = platform::GetSystemMetrics(platform::SM_CYSCREEN);
  // GetSystemMetrics returns 0 on failure, which must not pass for a size.
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return SurfaceSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

int poll_events() {
  // Every pending message each frame: one per frame lets mouse moves queue up
  // and input lag grow. The bound keeps a window that floods its own queue
  // from stalling the frame for ever.
  constexpr int max_messages_per_poll = 4096;
  int result = 0;
  platform::MSG msg;
  // The count is tested before PeekMessageA, since PM_REMOVE would otherwise take a message off
  // the queue that is never dispatched.
  for (int n = 0; n < max_messages_per_poll && platform::PeekMessageA(&msg, nullptr, 0, 0, platform::PM_REMOVE); ++n) {
    // Posts a character message for a key press that produces one; a later turn of this loop or a
    // later poll picks it up.
    platform::TranslateMessage(&msg);
    result = static_cast<int>(platform::DispatchMessageA(&msg));
  }
  return result;
}

} // namespace ostrel::backend
