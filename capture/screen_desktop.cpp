/*
 * Lists monitors and windows, and turns a chosen record into a screen by looking its handle up
 * again at that moment; errors thrown on the way are logged and become a null screen. A window
 * screen makes its capture when constructed and shares it with its callers, while a monitor screen
 * makes a new one on request. When the window closes, the capture's callback goes through a guard
 * shared with the screen, marks the screen closed, tells the owner and releases the session.
 * Injected input brings the window to the front, pauses for the response time, sends the events
 * and gives the front back.
 */
#include "capture/screen_desktop.h"

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "capture/screen_logger.h"
#include "platform/capture/x11_monitors.h"
#include "platform/input/desktop_winuser.h"
#include "platform/sys/thread_name.h"

namespace ostrel::screen {

namespace win = platform::desktop;

namespace {

struct MonitorEntry {
  wgc::HMONITOR handle;
  std::string name;
  utils::ImgSize size;
};

// The name is the position in the enumeration: the first monitor is "Display 0", the second
// "Display 1". A name can thus mean another monitor once the set or order changes. The size is the
// difference of the edges, so a monitor from x = 1920 to 3840 is 1920 wide.
std::vector<MonitorEntry> monitor_entries() {
  std::vector<MonitorEntry> entries;
  win::EnumDisplayMonitors(nullptr, nullptr, [&entries](wgc::HMONITOR m, const platform::RECT& r) {
    entries.push_back(MonitorEntry{
        m, fmt::format("Display {}", entries.size()),
        utils::ImgSize{static_cast<std::uint64_t>(r.right - r.left), static_cast<std::uint64_t>(r.bottom - r.top)}});
    return platform::TRUE;
  });
  return entries;
}

// Call it directly after the failed step, since a further platform call may overwrite the last
// error.
void log_step_failure(const char* step) {
  get_logger()->warn("{} (Due To) {}", step, win::format_error_message(win::GetLastError()));
}

// Callers get null for every failure of these two kinds. The platform's error has its own branch
// because its text is read through `message()`.
template <typename Make> std::unique_ptr<IScreen> build_screen(Make&& make) {
  try {
    return make();
  } catch (const wgc::hresult_error& e) {
    get_logger()->error("{}", e.message());
  } catch (const std::exception& e) {
    get_logger()->error("{}", e.what());
  }
  return nullptr;
}

} // namespace

std::vector<Monitor> enumerate_monitors() {
  std::vector<Monitor> out;
  for (auto& e : monitor_entries()) {
    out.push_back(Monitor{e.name, e.size});
  }
  return out;
}

std::vector<Window_pms> enumerate_windows() {
  std::vector<Window_pms> out;
  win::EnumWindows([&out](win::HWND w) {
    std::string title = win::window_title(w);
    platform::RECT r;
    // Skipped windows also return TRUE, as FALSE would end the enumeration. The rectangle is asked
    // for last, so it is filled in whenever the window is kept.
    if (title.empty() || title == "Program Manager" || !win::IsWindowVisible(w) || !win::GetWindowRect(w, &r)) {
      return platform::TRUE;
    }
    out.push_back(Window_pms{
        std::move(title),
        utils::ImgSize{static_cast<std::uint64_t>(r.right - r.left), static_cast<std::uint64_t>(r.bottom - r.top)},
        static_cast<std::uint64_t>(w)});
    return platform::TRUE;
  });
  return out;
}

std::unique_ptr<IScreen> create_monitor_screen(const Monitor& monitor) {
  return build_screen([&]() -> std::unique_ptr<IScreen> {
    for (auto& e : monitor_entries()) {
      if (e.name == monitor.name) {
        return std::make_unique<MonitorScreenDX>(e.handle, e.name);
      }
    }
    return nullptr;
  });
}

std::unique_ptr<IScreen> create_window_screen(const Window_pms& window) {
  return build_screen([&]() -> std::unique_ptr<IScreen> {
    win::HWND handle = win::null_window;
    // An id of 0 or one whose window is gone falls back to the title.
    if (window.id != 0 && win::IsWindow(static_cast<win::HWND>(window.id))) {
      handle = static_cast<win::HWND>(window.id);
    } else {
      handle = win::FindWindowA(nullptr, window.name.c_str());
    }
    if (handle == win::null_window) {
      get_logger()->error("Window {} not present", window.name);
      return nullptr;
    }
    return std::make_unique<WinScreenDX>(handle);
  });
}

wgc::GraphicsCaptureItem create_capture_item(wgc::HMONITOR monitor) {
  if (monitor == wgc::null_monitor) {
    get_logger()->error("Monitor Handle NULL");
    throw std::runtime_error("Monitor Handle NULL");
  }
  return wgc::GraphicsCaptureItem::CreateForMonitor(monitor);
}

wgc::GraphicsCaptureItem create_capture_item(wgc::HWND window) {
  if (window == wgc::null_window) {
    get_logger()->error("Window Handle NULL");
    throw std::runtime_error("Window Handle NULL");
  }
  return wgc::GraphicsCaptureItem::CreateForWindow(window);
}

// Works by ranges: 0 to 25 become 65 to 90 (the keys A to Z), 26 to 35 become 48 to 57 (the
// digits), and 57 to 68 become 112 to 123 (F1 to F12). Codes 36 to 56 follow no formula and index
// the table, whose 21 entries must match that range: 36 reads entry 0 and 56 reads entry 20.
std::uint16_t virtual_key_of(input::Key_code key) {
  auto code = static_cast<std::uint32_t>(key);
  if (code <= 25) {
    return static_cast<std::uint16_t>(code + 65);
  }
  if (code <= 35) {
    return static_cast<std::uint16_t>(code + 22);
  }
  if (code >= 57 && code <= 68) {
    return static_cast<std::uint16_t>(code + 55);
  }
  static constexpr std::uint16_t table[] = {38, 40, 37, 39, 32, 160, 161, 162, 163, 164, 165,
                                            13, 8,  9,  45, 36, 33,  46,  35,  34,  27};
  if (code >= 36 && code <= 56) {
    return table[code - 36];
  }
  return 0;
}

// [SECTION] monitor screen

utils::ImgSize MonitorScreenDX::size() {
  try {
    auto s = create_capture_item(monitor_).Size();
    return utils::ImgSize{static_cast<std::uint64_t>(s.Width), static_cast<std::uint64_t>(s.Height)};
  } catch (const wgc::hresult_error&) {
    return {0, 0}; // unplugged: the player's size queries must not fail
  }
}

// Each call makes an independent session, which delivers nothing until it is started.
std::shared_ptr<IScreenCapture> MonitorScreenDX::make_capture() {
  return std::make_shared<WinCaptureDX>(std::make_unique<DXCapture2>(create_capture_item(monitor_)));
}

// [SECTION] window screen

WinScreenDX::WinScreenDX(wgc::HWND window) : window_(window) {
  capture_ = std::make_shared<WinCaptureDX>(std::make_unique<DXCapture2>(create_capture_item(window)));
  // Set before the callback is registered, or a close arriving in between would find no screen and
  // be ignored. The callback holds the guard and not the screen, so it stays valid after the
  // screen is gone.
  guard_->screen = this;
  capture_->set_closed_callback([guard = guard_] {
    std::lock_guard lock(guard->mutex);
    if (guard->screen) {
      guard->screen->win_close_event();
    }
  });
}

WinScreenDX::~WinScreenDX() {
  {
    std::lock_guard lock(guard_->mutex); // waits for a close handling in progress
    guard_->screen = nullptr;
    guard_->close_callback = nullptr;
  }
  // Drops only this screen's share; a caller that took the capture from `make_capture` keeps it
  // alive.
  capture_.reset();
}

void WinScreenDX::set_close_callback(std::function<void()> callback) {
  std::lock_guard lock(guard_->mutex);
  guard_->close_callback = std::move(callback);
}

// Runs with the guard's mutex held, so the owner's callback must not call `set_close_callback` or
// destroy this screen: both lock that mutex. `open_` is cleared first, so the callback already
// sees the screen as closed.
void WinScreenDX::win_close_event() {
  open_ = false;
  if (guard_->close_callback) {
    guard_->close_callback();
  }
  auto capture = capture_;
  // The session is deleted on another thread and waited for, so it is gone when this returns. Its
  // destructor locks the mutex of the capture's own callback box, which is why that callback has
  // to be run unlocked; otherwise this wait would never end.
  std::async(std::launch::async, [capture] {
    platform::set_current_thread_name("capture release");
    capture->release_session();
  }).wait();
}

utils::ImgSize WinScreenDX::size() {
  if (!open_) {
    return {0, 0};
  }
  auto s = create_capture_item(window_).Size();
  return utils::ImgSize{static_cast<std::uint64_t>(s.Width), static_cast<std::uint64_t>(s.Height)};
}

std::string WinScreenDX::name() {
  if (!open_) {
    return {};
  }
  int length = win::GetWindowTextLengthA(window_);
  // The length leaves out the terminator, which the call writes as well: a title of 5 bytes needs
  // a buffer of 6. The text is then cut to the count really copied, as the title may have become
  // shorter between the two calls.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  int n = win::GetWindowTextA(window_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

void WinScreenDX::wait_response() const {
  if (auto ms = response_time_.load(); ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// Moves the real cursor, presses and releases, then puts the cursor back where it was. `position`
// counts from the outer top left corner of the window, frame included: with the window at (100,
// 50), the point (20, 30) is clicked at (120, 80) on the desktop.
bool WinScreenDX::click(bool right_button, const int (&position)[2]) {
  win::INPUT input;
  input.type = win::INPUT_MOUSE;
  input.mi.dwFlags = right_button ? win::MOUSEEVENTF_RIGHTDOWN : win::MOUSEEVENTF_LEFTDOWN;
  const platform::DWORD up = right_button ? win::MOUSEEVENTF_RIGHTUP : win::MOUSEEVENTF_LEFTUP;

  platform::POINT cursor;
  if (!win::GetCursorPos(&cursor)) {
    log_step_failure("Get Mouse Pos");
    return false;
  }
  platform::RECT rect;
  if (!win::GetWindowRect(window_, &rect)) {
    log_step_failure("Get Window Rect");
    return false;
  }
  if (!win::SetCursorPos(rect.left + position[0], rect.top + position[1])) {
    log_step_failure("Set Cursor Pos");
    return false;
  }
  wait_response();
  if (win::SendInput(1, &input, sizeof(input)) == 0) {
    log_step_failure("Send Input 1");
    return false;
  }
  input.mi.dwFlags = up;
  if (win::SendInput(1, &input, sizeof(input)) == 0) {
    log_step_failure("Send Input 2");
    return false;
  }
  if (!win::SetCursorPos(cursor.x, cursor.y)) {
    log_step_failure("Reset Mouse Pos");
    return false;
  }
  return true;
}

bool WinScreenDX::mouse_input(bool right_button, const int (&position)[2]) {
  if (!open_) {
    return false;
  }
  win::HWND previous = win::GetForegroundWindow();
  // Already in front: no switch, and only the pause inside `click`.
  if (previous == window_) {
    return click(right_button, position);
  }
  if (!win::SetForegroundWindow(window_)) {
    log_step_failure("Set ForeGround");
    return false;
  }
  win::SetActiveWindow(window_);
  wait_response();
  if (!click(right_button, position)) {
    return false;
  }
  wait_response();
  // There may be no foreground window at all, and then there is nothing to give the front back to.
  if (previous != win::null_window) {
    if (!win::SetForegroundWindow(previous)) {
      log_step_failure("Set Foreground");
      return false;
    }
    win::SetActiveWindow(previous);
  }
  return true;
}

bool WinScreenDX::keyboard_input(input::Key_code key) {
  std::uint16_t vk = virtual_key_of(key);
  if (vk == 0 || !open_) {
    return false;
  }
  // Down, then up: a key left down would stay held in the target.
  win::INPUT keys[2];
  keys[0].type = keys[1].type = win::INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = vk;
  keys[1].ki.dwFlags = win::KEYEVENTF_KEYUP;
  win::HWND previous = win::GetForegroundWindow();
  if (previous == window_) {
    // Both events go in one call, so no other input can come between press and release.
    win::SendInput(2, keys, sizeof(win::INPUT));
    return true;
  }
  win::SetForegroundWindow(window_);
  win::SetActiveWindow(window_);
  wait_response();
  win::SendInput(2, keys, sizeof(win::INPUT));
  if (previous != win::null_window) {
    win::SetForegroundWindow(previous);
    win::SetActiveWindow(previous);
  }
  return true;
}

} // namespace ostrel::screen
