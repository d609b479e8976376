/*
 * Gives tests a real window whose messages are recorded, and loops that pump the queue. TestWindow
 * stores its Recorder in the window's user data, recording_proc appends to it during dispatch, and
 * tests read it back with Recorder::of once pump_until sees what they wait for.
 */
#include "window_harness.h"

#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

namespace window_test {

std::vector<Message> Recorder::of(UINT message) const { return of({message}); }

std::vector<Message> Recorder::of(std::initializer_list<UINT> kinds) const {
  std::vector<Message> out;
  for (const Message& m : messages) {
    for (UINT k : kinds) {
      if (m.message == k) {
        out.push_back(m);
      }
    }
  }
  return out;
}

LRESULT recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  // Messages sent during creation come before the pointer is set, and those of destruction after
  // it is cleared.
  if (!recorder) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }
  recorder->messages.push_back({message, wparam, lparam, GetMessageTime()});
  // Swallowing the close keeps the window alive, so a test can observe the request alone.
  if (message == WM_CLOSE && !recorder->close_destroys) {
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

TestWindow::TestWindow(const std::string& title, int x, int y, int width, int height) : class_name_(title + "_class") {
  WNDCLASSA wc{};
  wc.lpfnWndProc = recording_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = class_name_.c_str();
  RegisterClassA(&wc);
  RECT rect{0, 0, width, height};
  // Grows the rectangle by the frame, so the client area gets the requested size.
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  hwnd_ = CreateWindowExA(0, class_name_.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, x, y, rect.right - rect.left,
                          rect.bottom - rect.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd_) {
    throw std::runtime_error("CreateWindowExA failed");
  }
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&recorder));
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  // Drains and drops the messages of showing the window, so tests start with an empty record.
  pump_idle();
  recorder.clear();
}

TestWindow::~TestWindow() {
  if (IsWindow(hwnd_)) {
    // Detaches the recorder first, so destruction is not recorded.
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  UnregisterClassA(class_name_.c_str(), GetModuleHandleA(nullptr));
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before any pumping, so one that already holds returns true and leaves
  // the queue untouched.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    MSG msg;
    bool any = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      any = true;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (!any) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

void pump_idle() {
  // Idle means 21 empty peeks by this check in a row, roughly 40 ms given the 2 ms sleeps. A
  // steady stream of messages ends at pump_until's limit instead.
  int quiet = 0;
  pump_until([&] {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      quiet = 0;
    } else {
      ++quiet;
    }
    return quiet > 20;
  });
}

} // namespace window_test
