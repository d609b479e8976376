#pragma once
// The surface over a native Window, plus surface creation and the message pump.
//
// Thread rules: see ISurfaceContext; poll_events pumps the calling thread's
// windows only.

#include <memory>
#include <optional>
#include <vector>

#include "backend/device/desktop_window.h"
#include "backend/device/i_surface_context.h"
#include "backend/device/window_desc.h"

namespace ostrel::backend {

class SurfaceContext : public ISurfaceContext {
public:
  // Takes `window` (the only reference) and routes its seven handlers here.
  explicit SurfaceContext(std::shared_ptr<Window> window);
  // Destroys the window last; the close request of its destruction reaches
  // no callback.
  ~SurfaceContext() override;
  SurfaceContext(const SurfaceContext&) = delete;
  SurfaceContext& operator=(const SurfaceContext&) = delete;

  void close() override;
  std::uint32_t is_closed() const override;
  void append_input_callbacks(const SurfaceInputcallbacks& callbacks) override;
  std::uint32_t add_input_callbacks(const SurfaceInputcallbacks& callbacks) override;
  void remove_input_callbacks(std::uint32_t index) override;
  void set_resize_callback(SurfaceResizeCallback callback) override;
  void set_close_callback(std::function<bool()> callback) override;
  SurfaceSize client_size() const override;
  void set_fullscreen(bool on) override;
  bool is_fullscreen() const override;
  void set_borderless(bool on) override;
  bool is_borderless() const override;
  void notify_resize(const SurfaceSize& size) override;
  platform::HWND native_window() const override;

private:
  template <typename Member, typename... Args> void fan_out(Member member, const Args&... args) const;

  std::shared_ptr<Window> window;
  std::uint32_t closed = 0;
  std::vector<SurfaceInputcallbacks> input_callbacks;
  SurfaceResizeCallback resize_callback;
  std::function<bool()> close_callback;
};

// A shown window of `desc` (title, client size, icon) as a surface. Throws
// std::runtime_error when there is no module handle or the icon fails.
std::unique_ptr<ISurfaceContext> create_surface_context(const WindowDesc& desc);

// The primary monitor's size in pixels; none without a display.
std::optional<SurfaceSize> primary_monitor_size();

// Handles every message pending for the calling thread's windows (translate,
// dispatch); returns the last dispatch result, 0 when there was none.
int poll_events();

} // namespace ostrel::backend
