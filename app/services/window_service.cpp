/*
 * Connects the main window to handlers that may be set before or after it exists. The constructor
 * leaves a callback with the screen; when a surface is reported, on_surface_ready installs the
 * close callback and the input forwarders on it. These find the handlers through a shared block
 * that the two setters rewrite in place, so nothing has to be registered again. The full-screen
 * methods ask the screen for its surface at each call and accept that there may be none.
 */
#include "app/services/window_service.h"

#include "base/logger.h"

namespace ostrel::kelvo::internal {

WindowService::WindowService(PrimarySurfaceContext& surface_context_)
    : surface_context(&surface_context_), callbacks(std::make_shared<Callbacks>()) {
  std::weak_ptr<Callbacks> weak = callbacks;
  surface_context->screen->set_surface_callback(
      [weak](backend::ISurfaceContext* surface) { on_surface_ready(weak, surface); });
}

WindowService::~WindowService() = default;

// Looks the current handler up at every event, so that handlers set later take effect at once; an
// empty one drops the event.
template <auto member, typename... Args> auto WindowService::forward_to(const std::weak_ptr<Callbacks>& weak) {
  // The member pointer is a template argument, so the lambda captures just the weak pointer. The
  // event's argument types cannot be deduced from the call and are spelled out at each use.
  return [weak](Args... args) {
    const std::shared_ptr<Callbacks> held = weak.lock();
    if (held && held->input.*member) {
      (held->input.*member)(args...);
    }
  };
}

void WindowService::on_surface_ready(const std::weak_ptr<Callbacks>& weak, backend::ISurfaceContext* surface) {
  const std::shared_ptr<Callbacks> held = weak.lock();
  // Nothing is attached when the service went before the window came, or when no surface is
  // reported.
  if (!held || surface == nullptr) {
    return;
  }
  surface->set_close_callback([weak] { return on_close_button(weak); });
  using backend::SurfaceInputcallbacks;
  SurfaceInputcallbacks forwarders;
  forwarders.on_key = forward_to<&SurfaceInputcallbacks::on_key, input::Key_code, input::Key_action>(weak);
  forwarders.on_cursor = forward_to<&SurfaceInputcallbacks::on_cursor, double, double>(weak);
  forwarders.on_mouse_button =
      forward_to<&SurfaceInputcallbacks::on_mouse_button, input::Mouse_Code, input::Key_action>(weak);
  forwarders.on_scroll = forward_to<&SurfaceInputcallbacks::on_scroll, double, double>(weak);
  forwarders.on_char = forward_to<&SurfaceInputcallbacks::on_char, unsigned>(weak);
  surface->add_input_callbacks(forwarders);
  utils::get_logger()->info("Add Input callbacks");
}

bool WindowService::on_close_button(const std::weak_ptr<Callbacks>& weak) {
  // The lock keeps the block, and with it the running on_close, alive even if the handler destroys
  // the service.
  const std::shared_ptr<Callbacks> held = weak.lock();
  if (!held || !held->window.on_close) {
    return false;
  }
  held->window.on_close();
  utils::get_logger()->info("Close Button Called");
  // Closing is the application's decision (it asks first); the window never closes by itself.
  return false;
}

void WindowService::set_window_callbacks(const WindowCallbacks& window) { callbacks->window = window; }

// An empty function in `input` replaces a handler set earlier and so turns that event off.
void WindowService::set_input_callbacks(const backend::SurfaceInputcallbacks& input) {
  callbacks->input.on_key = input.on_key;
  callbacks->input.on_cursor = input.on_cursor;
  callbacks->input.on_mouse_button = input.on_mouse_button;
  callbacks->input.on_scroll = input.on_scroll;
  callbacks->input.on_char = input.on_char;
}

utils::ImgSize WindowService::window_size() { return utils::ImgSize{800, 600}; }

backend::TransformPipe* WindowService::input_handler() { return surface_context->pipe; }

bool WindowService::is_full_screen() {
  backend::ISurfaceContext* surface = surface_context->screen->get_surface();
  return surface != nullptr && surface->is_fullscreen();
}

void WindowService::set_full_screen(bool on) {
  if (backend::ISurfaceContext* surface = surface_context->screen->get_surface()) {
    surface->set_fullscreen(on);
  }
}

} // namespace ostrel::kelvo::internal
