#pragma once
// The platform half of the user interface's ImGui back end: window input, frame time and display
// size into ImGuiIO, and ImGui's copy and paste over the system clipboard.
//
// Thread rules: main thread only (input callbacks, ImGui frames and clipboard hooks all run
// there); no locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "backend/device/input_codes.h"
#include "backend/device/surface_input_callbacks.h"

namespace ostrel::imgui {

// Nanoseconds on a monotonic clock.
using UiClock = std::function<std::int64_t()>;

// The steady clock in nanoseconds.
std::int64_t steady_now_ns();

struct PlatformState {
  static constexpr std::size_t kButtons = 5;

  std::string clipboard_text;
  // Start of the last frame. Whole nanoseconds: a float of the absolute time loses the frame
  // delta once the clock has run for a day or so.
  std::int64_t time_ns = 0;
  std::array<bool, kButtons> mouse_down{};
  // Presses not yet shown to ImGui, so a click between two frames is not lost.
  std::array<bool, kButtons> mouse_pressed{};
  std::array<float, 2> cursor{0.0f, 0.0f};
  UiClock clock = steady_now_ns;

  // Display size, framebuffer scale (1, 1), delta time, then update_mouse.
  void new_frame(float width, float height);
  // Buttons and cursor into ImGuiIO; a press latched since the last frame shows as down once.
  void update_mouse();
};

// Platform name, clipboard hooks, key map and start time on the current context's IO.
void install_platform(PlatformState& state);

// The five window callbacks, capturing `state` (which must outlive their use).
backend::SurfaceInputcallbacks make_surface_callbacks(PlatformState& state);

void key_event(input::Key_code key, bool down);
void char_event(unsigned int code);
void scroll_event(double x, double y);

// ImGui's clipboard hooks; `user_data` is the PlatformState.
const char* get_clipboard_text(void* user_data);
void set_clipboard_text(void* user_data, const char* text);

// Clipboard glue: every std::exception is caught and logged on "imui".
std::optional<std::string> read_clipboard_text();
void write_clipboard_text(const std::string& text);

// The clipboard open for the life of the object (or not, see locked).
class ClipboardLock {
public:
  // Up to five attempts, 20 ms apart; then the error handler with code 0.
  ClipboardLock();
  ~ClipboardLock();
  ClipboardLock(const ClipboardLock&) = delete;
  ClipboardLock& operator=(const ClipboardLock&) = delete;

  bool locked() const { return locked_; }
  bool has_text() const;
  // UTF-8 bytes including the terminator; 0 without text.
  std::size_t text_length() const;
  bool read_text(char* buffer, std::size_t size) const;
  bool write_text(const char* data, std::size_t size) const;
  bool clear() const;

private:
  bool locked_ = false;
};

bool clipboard_get_text(std::string& text);
bool clipboard_has_text();
bool clipboard_set_text(const std::string& text);

// 0 "Cannot lock clipboard", 1 "Image format is not supported".
using ClipboardErrorHandler = void (*)(int code);
ClipboardErrorHandler clipboard_error_handler();

} // namespace ostrel::imgui
