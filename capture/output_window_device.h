#pragma once
// The program's own output window: a desktop window with a GPU device, swap
// chain and copy pass of its own, into which images are written. Each write
// uploads the image and presents the one written before it, so the window
// runs one write behind. F or Enter toggles full screen (borderless, on top,
// sized to the monitor the window is on); the close button only calls the
// close callback.
//
// Thread rules: the window, its writes and its message processing belong to
// the thread that made it; callbacks run inside poll_events on that thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/image.h"
#include "backend/device/device.h"
#include "backend/device/i_surface_context.h"
#include "backend/device/swap_chain.h"
#include "backend/passes/texture_copy_pass.h"
#include "capture/screen_interfaces.h"

namespace ostrel::backend {
class Texture;
template <int N> class IDeviceContext;
} // namespace ostrel::backend

namespace ostrel::screen {

// What the window draws with; made at construction, held until destruction.
struct DeviceWindow {
  DeviceWindow(std::string_view title, const utils::ImgSize& size);
  ~DeviceWindow();
  DeviceWindow(const DeviceWindow&) = delete;
  DeviceWindow& operator=(const DeviceWindow&) = delete;

  // Uploads `image` into "Inter Tex" (made anew for another size), presents
  // the copy scheduled by the previous draw and schedules this one's.
  void draw(const utils::Image& image);

  std::unique_ptr<backend::Device> device;
  std::unique_ptr<backend::ISurfaceContext> surface;
  std::shared_ptr<backend::ISwapChain> swap_chain;
  std::unique_ptr<backend::tex_utils::TextureCopyPass> copy_pass;
  std::shared_ptr<backend::Texture> intermediate;
  std::shared_ptr<backend::IDeviceContext<0>> context;
  // Resizes of the buffers refused in a row because something still held them.
  int refused_resizes = 0;
  static constexpr int max_refused_resizes = 30;
};

class WindowWriter_RDevice : public IScreenWriter {
public:
  explicit WindowWriter_RDevice(std::weak_ptr<DeviceWindow> window) : window_(std::move(window)) {}
  void start() override { started_ = true; }
  void stop() override { started_ = false; }
  bool is_started() override { return started_; }
  // Draws whatever the started flag; nothing once the window is gone.
  void write(const utils::Image& image) override;

private:
  std::weak_ptr<DeviceWindow> window_;
  bool started_ = false;
};

class Window_RDevice : public IWindow {
public:
  // Opens the window; device-layer failures are raised.
  Window_RDevice(std::string_view title, const utils::ImgSize& size);

  utils::ImgSize size() override;
  void set_input_callback(InputCallback callback) override { input_callback_ = std::move(callback); }
  void set_close_callback(std::function<void()> callback) override { close_callback_ = std::move(callback); }
  bool is_open() override { return static_cast<bool>(window_); }
  bool is_closed() override { return !window_; }
  // Input injection does not apply to this window: logged, refused.
  bool mouse_input(bool right_button, const int (&position)[2]) override;
  bool keyboard_input(input::Key_code key) override;
  std::uint64_t input_response_time() override { return 25; }
  void set_input_response_time(std::uint64_t milliseconds) override;
  std::string name() override { return title_; }
  std::shared_ptr<IScreenWriter> make_writer() override;
  void poll_events() override;
  std::string title() override { return title_; }
  bool unused_query() override { return flag_; }

  // The window's surface (tests, and full-screen state).
  backend::ISurfaceContext& surface() { return *window_->surface; }

private:
  std::string title_;
  utils::ImgSize asked_;
  std::shared_ptr<DeviceWindow> window_;
  bool flag_ = false;
  std::function<void()> close_callback_;
  InputCallback input_callback_;
};

std::unique_ptr<Window_RDevice> create_window_device(std::string_view title, const utils::ImgSize& size);

} // namespace ostrel::screen
