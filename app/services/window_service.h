#pragma once
// The application's one contact with the main window: the close request, the input handlers that
// feed the user interface, full screen, and the window's render pipe.
//
// Thread rules: main thread only; callbacks run on it, from the window's event pump inside the
// main loop's tick. No locks.

#include <functional>
#include <memory>

#include "app/contexts/primary_surface_context.h"
#include "base/image.h"
#include "backend/device/i_surface_context.h"
#include "backend/device/surface_input_callbacks.h"

namespace ostrel::kelvo {

struct WindowCallbacks {
  // Kept for the window's owner; the service never calls these two.
  std::function<void()> on_window_a;
  std::function<void()> on_window_b;
  // The user clicked the window's close button. The window stays open either way.
  std::function<void()> on_close;
};

class IWindowService {
public:
  virtual ~IWindowService() = default;
  virtual void set_window_callbacks(const WindowCallbacks& callbacks) = 0;
  // Takes effect with the next event, whether or not the window exists yet.
  virtual void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) = 0;
  // Always 800 x 600, whatever the window's size now.
  virtual utils::ImgSize window_size() = 0;
  // The main window's render pipe, to which the user interface appends its drawing.
  virtual backend::TransformPipe* input_handler() = 0;
  // False before the window exists.
  virtual bool is_full_screen() = 0;
  // Does nothing before the window exists, or when the window is already in that state.
  virtual void set_full_screen(bool on) = 0;
};

namespace internal {

class WindowService final : public IWindowService {
public:
  // Asks the screen to report its window once the renderer has made it. `surface_context` must
  // outlive the service.
  explicit WindowService(PrimarySurfaceContext& surface_context);
  ~WindowService() override;
  WindowService(const WindowService&) = delete;
  WindowService& operator=(const WindowService&) = delete;

  void set_window_callbacks(const WindowCallbacks& callbacks) override;
  void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) override;
  utils::ImgSize window_size() override;
  backend::TransformPipe* input_handler() override;
  bool is_full_screen() override;
  void set_full_screen(bool on) override;

private:
  // What the window's forwarders reach. They hold it weakly, so that an event arriving after the
  // service is gone finds nothing instead of a dead service.
  struct Callbacks {
    WindowCallbacks window;
    backend::SurfaceInputcallbacks input;
  };

  static void on_surface_ready(const std::weak_ptr<Callbacks>& callbacks, backend::ISurfaceContext* surface);
  static bool on_close_button(const std::weak_ptr<Callbacks>& callbacks);
  // The forwarder of input member `member`.
  template <auto member, typename... Args> static auto forward_to(const std::weak_ptr<Callbacks>& callbacks);

  PrimarySurfaceContext* surface_context;
  std::shared_ptr<Callbacks> callbacks;
};

} // namespace internal
} // namespace ostrel::kelvo
