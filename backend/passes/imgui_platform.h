#pragma once
// The platform half of the user interface's ImGui back end: window input, frame time and display
// size into ImGuiIO, and ImGui's copy and paste over the system clipboard.
//
// Thread rules: main thread only (input callbacks, ImGui frames and clipboard hooks all run
// there); no locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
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

// The time the window system gives the event being handled, in its milliseconds (wrapping at 2^32); 0 when it
// gives none.
using EventTime = std::function<std::uint32_t()>;

// The window system's event time of the message being dispatched (the X server's time of the event).
std::uint32_t message_event_time();

// Turns the window system's event times into times on the user interface's clock. The offset between the two
// clocks is the smallest one seen: an event is read some time after it happened, never before. It is the smallest
// of the last two minutes only, so that clocks running at slightly different rates do not pull it astray.
class EventTimeline {
public:
  // The time on the clock of the event stamped `event_ms`, read at `now_ns`; never later than `now_ns`.
  std::int64_t place(std::uint32_t event_ms, std::int64_t now_ns);

private:
  static constexpr std::int64_t kWindowNs = 60'000'000'000;
  bool started_ = false;
  std::uint32_t last_ms_ = 0;
  std::int64_t unwrapped_ms_ = 0;
  std::int64_t window_start_ns_ = 0;
  std::int64_t offset_ = 0;          // the smallest offset of the current window
  std::int64_t previous_offset_ = 0; // and of the one before it
};

// One input change as the window reported it, waiting for a frame.
struct InputEvent {
  enum class Kind { button, key, character, cursor, wheel };
  Kind kind = Kind::cursor;
  int index = 0;     // the button or key code
  bool down = false; // button, key
  float x = 0.0f;    // cursor position or wheel offsets
  float y = 0.0f;
  unsigned code = 0; // character
  std::int64_t time_ns = 0;
};

struct PlatformState {
  static constexpr std::size_t kButtons = 5;

  std::string clipboard_text;
  // The time ImGui was given at the last frame. Whole nanoseconds: a float of the absolute time loses the frame
  // delta once the clock has run for a day or so.
  std::int64_t time_ns = 0;
  // Buttons and cursor as ImGui was last given them.
  std::array<bool, kButtons> mouse_down{};
  std::array<float, 2> cursor{0.0f, 0.0f};
  // Input not yet given to ImGui, oldest first. ImGui 1.86 reads input as a state at frame start, so a press
  // and its release between two frames would cancel out: each frame takes them in order, up to the second
  // change of one button or key.
  std::deque<InputEvent> pending;
  UiClock clock = steady_now_ns;
  // The event time of what is queued; each event is stamped with it, placed on `clock`, so that two presses read
  // in different frames are as far apart as the user made them.
  EventTime event_time = message_event_time;
  EventTimeline timeline;

  // Display size, framebuffer scale (1, 1), the frame's share of the pending input, then delta time. A frame that
  // takes input is dated at its last event (never before the last frame, never after now), so ImGui measures the
  // time between two presses as the user made them, and a double-click within one slow frame is one.
  void new_frame(float width, float height);
  // The pending input this frame takes, into ImGuiIO; the time of its last event, or none.
  std::optional<std::int64_t> take_input();
  // Buttons and cursor into ImGuiIO.
  void update_mouse();
  // Appends an event stamped with its event time, or now when the window system gives none.
  void queue(InputEvent event);
};

// Platform name, clipboard hooks, key map and start time on the current context's IO.
void install_platform(PlatformState& state);

// The five window callbacks, capturing `state` (which must outlive their use); they queue into `pending`.
backend::SurfaceInputcallbacks make_surface_callbacks(PlatformState& state);

// Straight into the current context's IO, as ImGui's own back ends do (modifiers follow the key state).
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
