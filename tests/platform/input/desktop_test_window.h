#pragma once
// A window of "another program" for desktop tests: its own connection, a
// known picture that changes with a seed, and the input it received.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace desktop_test {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

struct Received {
  int type = 0; // KeyPress, KeyRelease, ButtonPress, ButtonRelease
  unsigned long keysym = 0;
  unsigned button = 0;
  int x = 0, y = 0;
};

class TestWindow {
public:
  // Mapped at (x, y) of the root, titled through _NET_WM_NAME (UTF-8) unless
  // `legacy_title`, which sets only WM_NAME as Latin-1.
  TestWindow(const std::string& title, int x, int y, unsigned width, unsigned height, bool map = true,
             bool legacy_title = false);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  ::Window id() const { return window_; }
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }

  // Draws the picture of `seed`: four quadrants of seed-dependent colours.
  void paint(std::uint32_t seed);
  // The colour `paint(seed)` gives at (x, y) of a window of this size.
  static Rgba expected(std::uint32_t seed, unsigned x, unsigned y, unsigned width, unsigned height);
  void raise();
  void resize(unsigned width, unsigned height);
  void destroy();

  // Input received so far (reads pending events).
  std::vector<Received> received();
  // Waits until `done` holds for what was received (up to `timeout`).
  bool wait_received(const std::function<bool(const std::vector<Received>&)>& done,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

private:
  void pump();

  Display* display_ = nullptr;
  ::Window window_ = 0;
  unsigned width_ = 0, height_ = 0;
  std::vector<Received> received_;
};

// Polls `done` every 10 ms until it holds or `timeout` passes: a deadline for a busy machine, not a measure.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

} // namespace desktop_test
