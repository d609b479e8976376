#pragma once
// The desktop's monitors and other programs' top-level windows as screens:
// enumeration, capture objects and clicks and key presses injected into a
// captured window (the window brought to the front for them and the previous
// one given the front back).
// Threads: input runs on the caller's thread and waits there; a window's
// close handling runs on the window watcher's thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/screen_capture.h"
#include "capture/screen_interfaces.h"
#include "platform/capture/x11_graphics_capture.h"

namespace ostrel::screen {

std::vector<Monitor> enumerate_monitors();
// Visible top-level windows with a title, the desktop itself ("Program
// Manager") left out.
std::vector<Window_pms> enumerate_windows();

// Null when no monitor has that name now.
std::unique_ptr<IScreen> create_monitor_screen(const Monitor& monitor);
// The window with the record's id when it still exists, else the first with
// its whole title; null ("Window {} not present") when none.
std::unique_ptr<IScreen> create_window_screen(const Window_pms& window);

// std::runtime_error "Monitor Handle NULL" / "Window Handle NULL" for a null
// handle; wgc::hresult_error when the item cannot be made.
wgc::GraphicsCaptureItem create_capture_item(wgc::HMONITOR monitor);
wgc::GraphicsCaptureItem create_capture_item(wgc::HWND window);

// Key codes to virtual-key codes; 0 for a code without a key.
std::uint16_t virtual_key_of(input::Key_code key);

// `size` is 0 × 0 once the monitor is unplugged.
class MonitorScreenDX : public IScreen {
public:
  MonitorScreenDX(wgc::HMONITOR monitor, std::string name) : monitor_(monitor), name_(std::move(name)) {}

  utils::ImgSize size() override;
  void set_input_callback(InputCallback) override {}
  void set_close_callback(std::function<void()>) override {}
  bool is_open() override { return true; }
  bool is_closed() override { return false; }
  bool mouse_input(bool, const int (&)[2]) override { return false; }
  bool keyboard_input(input::Key_code) override { return false; }
  std::uint64_t input_response_time() override { return 25; }
  void set_input_response_time(std::uint64_t) override {}
  std::string name() override { return name_; }
  std::shared_ptr<IScreenCapture> make_capture() override;

private:
  wgc::HMONITOR monitor_;
  std::string name_;
};

class WinScreenDX : public IScreen {
public:
  // Throws when the window cannot be captured.
  explicit WinScreenDX(wgc::HWND window);
  ~WinScreenDX() override;

  utils::ImgSize size() override;
  void set_input_callback(InputCallback) override {}
  void set_close_callback(std::function<void()> callback) override;
  bool is_open() override { return open_; }
  bool is_closed() override { return !open_; }
  bool mouse_input(bool right_button, const int (&position)[2]) override;
  bool keyboard_input(input::Key_code key) override;
  std::uint64_t input_response_time() override { return response_time_; }
  void set_input_response_time(std::uint64_t milliseconds) override { response_time_ = milliseconds; }
  std::string name() override;
  std::shared_ptr<IScreenCapture> make_capture() override { return capture_; }

  wgc::HWND window() const { return window_; }

private:
  // Shared with the close handler, so that a close arriving while the screen
  // is destroyed waits for it or finds it gone. Lock: `mutex`.
  struct Guard {
    std::mutex mutex;
    WinScreenDX* screen = nullptr;
    std::function<void()> close_callback;
  };

  // Runs once when the window's item reports it closed (holder of the guard).
  void win_close_event();
  bool click(bool right_button, const int (&position)[2]);
  void wait_response() const;

  wgc::HWND window_;
  std::shared_ptr<WinCaptureDX> capture_;
  std::shared_ptr<Guard> guard_ = std::make_shared<Guard>();
  std::atomic<bool> open_{true};
  std::atomic<std::uint64_t> response_time_{25};
};

} // namespace ostrel::screen
