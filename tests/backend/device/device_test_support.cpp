#include "device_test_support.h"

#include <thread>

#include <spdlog/sinks/ostream_sink.h>

#include "platform/window/x11_window.h"

namespace device_test {

DeviceLogCapture::DeviceLogCapture() : out_(std::make_shared<std::ostringstream>()), previous_(spdlog::get("device")) {
  spdlog::drop("device");
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out_);
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("device", sink);
  logger->set_level(spdlog::level::trace);
  spdlog::register_logger(logger);
}

DeviceLogCapture::~DeviceLogCapture() {
  spdlog::drop("device");
  if (previous_) {
    spdlog::register_logger(previous_);
  }
}

std::vector<std::string> DeviceLogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(out_->str());
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

bool pump_until(const std::function<void()> &poll, const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

::Window xid_of(ostrel::platform::HWND hwnd) { return static_cast<ostrel::platform::X11Window *>(hwnd)->xid(); }

void sync_window(ostrel::platform::HWND hwnd) {
  XSync(static_cast<ostrel::platform::X11Window *>(hwnd)->display(), False);
}


} // namespace device_test
