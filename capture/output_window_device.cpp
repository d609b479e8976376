#include "capture/output_window_device.h"

#include "backend/device/device_context.h"
#include "backend/device/hresult_error.h"
#include "backend/device/resource_descs.h"
#include "backend/device/resource_handles.h"
#include "backend/device/surface_context.h"
#include "backend/device/window_desc.h"
#include "capture/screen_logger.h"
#include "platform/window/message_queue.h"

#include <X11/extensions/Xfixes.h>

namespace ostrel::screen {

namespace {

// Each output-window thread has an X connection of its own, opened with its
// first window and closed when the thread ends. The Vulkan driver's window
// layer remembers what it learnt of a connection by the connection's
// address, so a new connection at a closed one's address skips the XFixes
// version handshake; the server then refuses its XFixes requests and Xlib
// ends the process. Shaking hands on every connection keeps it working.
void introduce_xfixes() {
  Display* display = platform::MessageQueue::current().connection().display();
  int major = 5, minor = 0;
  if (display) {
    XFixesQueryVersion(display, &major, &minor);
  }
}

} // namespace

DeviceWindow::DeviceWindow(std::string_view title, const utils::ImgSize& size) : device(backend::create_device()) {
  backend::WindowDesc desc;
  desc.title = std::string(title);
  desc.width = static_cast<std::uint32_t>(size.width);
  desc.height = static_cast<std::uint32_t>(size.height);
  surface = backend::create_surface_context(desc);
  introduce_xfixes();
  swap_chain = device->create_swap_chain(surface.get());
  if (!swap_chain) {
    throw std::runtime_error("Cannot make the swap chain of " + desc.title);
  }
  copy_pass = std::make_unique<backend::tex_utils::TextureCopyPass>(*device);
  context = device->create_immediate_context();
}

DeviceWindow::~DeviceWindow() = default;

void DeviceWindow::draw(const utils::Image& image) {
  if (!intermediate || intermediate->views.empty() || !(intermediate->views[0].meta.size == image.meta.size)) {
    copy_pass->execute();
    backend::TextureDesc desc;
    desc.meta = image.meta;
    intermediate = context->create_texture("Inter Tex", desc, false);
  }
  // The last copy must have read the previous image before this one is
  // uploaded over it: the window then shows each image one draw later.
  copy_pass->execute();
  context->update_texture(intermediate, image);
  const auto client = surface->client_size();
  if (std::pair{client.width, client.height} != swap_chain->size()) {
    // The last copy's pass holds the back buffer, and the present's resize
    // of the buffers fails while anything holds it.
    copy_pass->release();
  }
  try {
    swap_chain->present();
    refused_resizes = 0;
  } catch (const backend::winrt::hresult_error& e) {
    // On a loaded machine work that has just finished may still hold the old
    // buffers for a moment: the resize is tried again at the next draw, for
    // at most about a second.
    if (e.code() != platform::DXGI_ERROR_INVALID_CALL || ++refused_resizes > max_refused_resizes) {
      throw;
    }
  }
  copy_pass->copy(intermediate, swap_chain->get_back_buffer(), std::nullopt);
}

void WindowWriter_RDevice::write(const utils::Image& image) {
  if (auto window = window_.lock()) {
    window->draw(image);
  }
}

Window_RDevice::Window_RDevice(std::string_view title, const utils::ImgSize& size)
    : title_(title), asked_(size), window_(std::make_shared<DeviceWindow>(title, size)) {
  window_->surface->set_close_callback([this] {
    if (close_callback_) {
      close_callback_();
    }
    return true;
  });
  backend::SurfaceInputcallbacks keys;
  keys.on_key = [this](input::Key_code key, input::Key_action action) {
    if (action == input::Key_action::press && (key == input::Key_code::F || key == input::Key_code::Enter)) {
      // Full screen, not the borderless style: that keeps the window's size,
      // and the presentation is to fill the monitor the window is on.
      auto& s = *window_->surface;
      s.set_fullscreen(!s.is_fullscreen());
    }
  };
  window_->surface->append_input_callbacks(keys);
}

utils::ImgSize Window_RDevice::size() {
  const auto s = window_->surface->client_size();
  return {s.width, s.height};
}

bool Window_RDevice::mouse_input(bool, const int (&)[2]) {
  get_logger()->error("Input Mouse not in Window RDevice");
  return false;
}

bool Window_RDevice::keyboard_input(input::Key_code) {
  get_logger()->error("Input KeyBoard not in Window RDevice");
  return false;
}

void Window_RDevice::set_input_response_time(std::uint64_t) {
  get_logger()->error("No Input Response Time for Milli Seconds");
}

std::shared_ptr<IScreenWriter> Window_RDevice::make_writer() { return std::make_shared<WindowWriter_RDevice>(window_); }

void Window_RDevice::poll_events() {
  backend::poll_events();
  if (platform::MessageQueue::current().connection().broken()) {
    throw std::runtime_error("The connection to the X server was lost");
  }
}

std::unique_ptr<Window_RDevice> create_window_device(std::string_view title, const utils::ImgSize& size) {
  return std::make_unique<Window_RDevice>(title, size);
}

} // namespace ostrel::screen
