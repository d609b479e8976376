/*
 * Feeds window input to ImGui frame by frame and connects ImGui's copy and paste to the Windows
 * clipboard. The window callbacks timestamp each change and append it to PlatformState's queue;
 * new_frame then lets take_input move as many events as one ImGui frame can represent, and dates
 * the frame by the last one taken. What does not fit stays queued for later frames.
 * install_platform must run with an ImGui context current before the first frame, since it sets
 * the key map and start time. Clipboard calls go through ClipboardLock, and the read and write
 * wrappers log its exceptions.
 */
#include "backend/passes/imgui_platform.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <vector>

#include <imgui.h>

#include "backend/passes/logger.h"
#include "platform/window/win32_clipboard.h"
#include "platform/window/win32_window.h"

namespace ostrel::imgui {

namespace {

namespace win = ostrel::platform;

constexpr int kOpenAttempts = 5;
constexpr win::DWORD kOpenRetryMs = 20;
// Used when the clock has not moved since the last frame, because ImGui requires a delta above
// zero.
constexpr float kFallbackDelta = 1.0f / 60.0f;

using input::Key_code;

// Frames that catch up with queued input are at least this far apart in ImGui's time.
constexpr std::int64_t kCatchUpStepNs = 1'000'000;
constexpr std::size_t kKeyCount = sizeof(ImGuiIO::KeysDown) / sizeof(bool);

bool key_down(const ImGuiIO& io, Key_code key) { return io.KeysDown[static_cast<int>(key)]; }

// A letter, digit or space without Control or Alt: a text field takes its character and does nothing with the key.
bool is_plain_key(const ImGuiIO& io, Key_code key) {
  const auto code = static_cast<std::uint32_t>(key);
  const bool printable = code <= static_cast<std::uint32_t>(Key_code::Num9) || key == Key_code::Space;
  return printable && !io.KeyCtrl && !io.KeyAlt;
}

// Control or Alt: while Control is down without Alt, ImGui's text fields drop the frame's characters.
bool drops_characters(Key_code key) {
  return key == Key_code::LeftControl || key == Key_code::RightControl || key == Key_code::LeftAlt ||
         key == Key_code::RightAlt;
}

// Throws for every code, so a ClipboardLock that cannot open the clipboard never finishes
// construction and its destructor does not run.
void default_clipboard_error(int code) {
  throw std::runtime_error(code == 0 ? "Cannot lock clipboard" : "Image format is not supported");
}

// The clipboard's wide text while a lock is open; null when there is none.
class LockedWideText {
public:
  // Needs the clipboard open in the caller. The handle still belongs to the clipboard, so it is
  // only locked and unlocked here, never freed.
  LockedWideText() : memory_(win::GetClipboardData(win::CF_UNICODETEXT)) {
    if (memory_) {
      text_ = static_cast<const win::WCHAR*>(win::GlobalLock(memory_));
    }
  }
  ~LockedWideText() {
    if (text_) {
      win::GlobalUnlock(memory_);
    }
  }
  LockedWideText(const LockedWideText&) = delete;
  LockedWideText& operator=(const LockedWideText&) = delete;

  const win::WCHAR* text() const { return text_; }
  // UTF-8 bytes including the terminator.
  int utf8_size() const {
    // A source length of -1 makes the conversion run through the terminator and count it: the two
    // letters "hi" give 3.
    return text_ ? win::WideCharToMultiByte(win::CP_UTF8, 0, text_, -1, nullptr, 0, nullptr, nullptr) : 0;
  }

private:
  win::HANDLE memory_;
  const win::WCHAR* text_ = nullptr;
};

// The CF_TEXT counterpart of LockedWideText, with the same need for an open clipboard; its bytes
// are handed out unconverted.
class LockedNarrowText {
public:
  LockedNarrowText() : memory_(win::GetClipboardData(win::CF_TEXT)) {
    if (memory_) {
      text_ = static_cast<const char*>(win::GlobalLock(memory_));
    }
  }
  ~LockedNarrowText() {
    if (text_) {
      win::GlobalUnlock(memory_);
    }
  }
  LockedNarrowText(const LockedNarrowText&) = delete;
  LockedNarrowText& operator=(const LockedNarrowText&) = delete;

  const char* text() const { return text_; }

private:
  win::HANDLE memory_;
  const char* text_ = nullptr;
};

} // namespace

std::int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PlatformState::new_frame(float width, float height) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
  const std::int64_t now = clock();
  std::int64_t frame_time = now;
  if (const std::optional<std::int64_t> last_event = take_input()) {
    // The event's time is held between one step after the last frame and now. With the last frame
    // at 1000 ms and now at 1050 ms, an event at 1010 ms gives 1010 ms and a delta of 0.01 s; a
    // late one at 990 ms gives 1001 ms.
    frame_time = std::min(now, std::max(*last_event, time_ns + kCatchUpStepNs));
  }
  // Only the difference becomes a float, so it stays exact however long the clock has run.
  const auto delta = static_cast<float>(static_cast<double>(frame_time - time_ns) / 1e9);
  io.DeltaTime = delta > 0.0f ? delta : kFallbackDelta;
  time_ns = frame_time;
  update_mouse();
}

// Takes events from the front until one would hide or reorder a change ImGui must see, and leaves
// that one queued. The flags start false, so the first event is always accepted and a backlog
// shrinks by at least one event per call. A press and release of the same button thus take two
// calls.
std::optional<std::int64_t> PlatformState::take_input() {
  ImGuiIO& io = ImGui::GetIO();
  std::array<bool, kButtons> button_changed{};
  std::array<bool, kKeyCount> key_changed{};
  bool any_button = false;
  bool any_key = false;
  bool editing_key = false;
  bool any_character = false;
  std::optional<std::int64_t> last;
  while (!pending.empty()) {
    const InputEvent& e = pending.front();
    switch (e.kind) {
    case InputEvent::Kind::button: {
      const auto i = static_cast<std::size_t>(e.index);
      if (mouse_down[i] != e.down) {
        // A key changing in the same frame would reach ImGui as if pressed together with the button.
        if (button_changed[i] || any_key) {
          return last;
        }
        button_changed[i] = any_button = true;
        mouse_down[i] = e.down;
      }
      break;
    }
    case InputEvent::Kind::key: {
      const auto key = static_cast<Key_code>(e.index);
      if (key_down(io, key) != e.down) {
        // Typing into a text field goes by its characters: a letter's press and release may share a frame there.
        const bool typing = io.WantTextInput && is_plain_key(io, key);
        if ((key_changed[static_cast<std::size_t>(e.index)] && !typing) || any_button) {
          return last;
        }
        // Characters typed before Control went down (or while it was, before it went up) are read with the
        // keys as they were then, in a frame of their own.
        if (any_character && drops_characters(key)) {
          return last;
        }
        key_changed[static_cast<std::size_t>(e.index)] = any_key = true;
        // Judged with the modifiers as they were before this event. A letter pressed while Control
        // is held counts as an editing key, so characters after it wait.
        editing_key = editing_key || !is_plain_key(io, key);
        key_event(key, e.down);
      }
      break;
    }
    case InputEvent::Kind::character:
      // ImGui reads a frame's characters before its keys: one typed after an editing key waits for the next frame.
      if (editing_key) {
        return last;
      }
      char_event(e.code);
      any_character = true;
      break;
    case InputEvent::Kind::cursor:
      // A button is seen where it changed.
      if (any_button) {
        return last;
      }
      cursor = {e.x, e.y};
      break;
    case InputEvent::Kind::wheel:
      scroll_event(e.x, e.y);
      break;
    }
    // Set only once the event is taken, so an early return reports the time of the event before
    // the blocking one.
    last = e.time_ns;
    pending.pop_front();
  }
  return last;
}

void PlatformState::update_mouse() {
  ImGuiIO& io = ImGui::GetIO();
  for (std::size_t i = 0; i < kButtons; ++i) {
    io.MouseDown[i] = mouse_down[i];
  }
  // This position is ImGui's mark for no mouse, and it stays in place when ImGui asked to move the
  // cursor itself.
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  if (!io.WantSetMousePos) {
    io.MousePos = ImVec2(cursor[0], cursor[1]);
  } else {
    get_logger()->warn("ImGui Set Mouse Pos Not implemented");
  }
}

std::uint32_t message_event_time() { return static_cast<std::uint32_t>(win::GetMessageTime()); }

// Example: a first event stamped 1000 ms and read at 5.000 s gives an offset of 4.000 s. One
// stamped 1100 ms and read at 5.150 s alone suggests 4.050 s, but the smaller offset is kept and
// the event is placed at 5.100 s, 50 ms before it was read.
std::int64_t EventTimeline::place(std::uint32_t event_ms, std::int64_t now_ns) {
  if (!started_) {
    started_ = true;
    unwrapped_ms_ = event_ms;
    window_start_ns_ = now_ns;
    offset_ = previous_offset_ = now_ns - unwrapped_ms_ * 1'000'000;
  } else {
    // The difference as a signed number carries the count across the wrap of the 32 bits.
    unwrapped_ms_ += static_cast<std::int32_t>(event_ms - last_ms_);
  }
  // Must follow the subtraction above, which needs the previous stamp. From 4294967290 to 4 the
  // difference is 10, while an event stamped slightly earlier than the last steps the count back.
  last_ms_ = event_ms;
  const std::int64_t event_ns = unwrapped_ms_ * 1'000'000;
  // A new window starts from this event's offset alone. The finished window's minimum is kept
  // beside it, so one event read late at the start does not push times forward.
  if (now_ns - window_start_ns_ > kWindowNs) {
    window_start_ns_ = now_ns;
    previous_offset_ = offset_;
    offset_ = now_ns - event_ns;
  }
  offset_ = std::min(offset_, now_ns - event_ns);
  return std::min(now_ns, event_ns + std::min(offset_, previous_offset_));
}

// A stamp of 0 is taken as no stamp, and the timeline is then left untouched, so such events
// cannot disturb its offset.
void PlatformState::queue(InputEvent event) {
  const std::int64_t now = clock();
  const std::uint32_t event_ms = event_time ? event_time() : 0;
  event.time_ns = event_ms != 0 ? timeline.place(event_ms, now) : now;
  pending.push_back(event);
}

void install_platform(PlatformState& state) {
  ImGuiIO& io = ImGui::GetIO();
  io.BackendPlatformName = "imgui_impl_glfw";
  io.SetClipboardTextFn = set_clipboard_text;
  io.GetClipboardTextFn = get_clipboard_text;
  io.ClipboardUserData = &state;

  struct Mapping {
    ImGuiKey key;
    Key_code code;
  };
  // Maps ImGui's named keys to the indices key_event writes in KeysDown. Keypad Enter and Enter
  // share one index, so ImGui sees both go down together.
  static constexpr Mapping kKeyMap[] = {
      {ImGuiKey_Tab, Key_code::Tab},
      {ImGuiKey_LeftArrow, Key_code::Left},
      {ImGuiKey_RightArrow, Key_code::Right},
      {ImGuiKey_UpArrow, Key_code::Up},
      {ImGuiKey_DownArrow, Key_code::Down},
      {ImGuiKey_PageUp, Key_code::PageUp},
      {ImGuiKey_PageDown, Key_code::PageDown},
      {ImGuiKey_Home, Key_code::Home},
      {ImGuiKey_End, Key_code::End},
      {ImGuiKey_Insert, Key_code::Insert},
      {ImGuiKey_Delete, Key_code::Delete},
      {ImGuiKey_Backspace, Key_code::Backspace},
      {ImGuiKey_Space, Key_code::Space},
      {ImGuiKey_Enter, Key_code::Enter},
      {ImGuiKey_Escape, Key_code::Escape},
      {ImGuiKey_KeyPadEnter, Key_code::Enter},
      {ImGuiKey_A, Key_code::A},
      {ImGuiKey_C, Key_code::C},
      {ImGuiKey_V, Key_code::V},
      {ImGuiKey_X, Key_code::X},
      {ImGuiKey_Y, Key_code::Y},
      {ImGuiKey_Z, Key_code::Z},
  };
  for (const Mapping& m : kKeyMap) {
    io.KeyMap[m.key] = static_cast<int>(m.code);
  }
  // Without a start time the first delta would be counted from the clock's origin instead of from
  // here.
  state.time_ns = state.clock();
}

backend::SurfaceInputcallbacks make_surface_callbacks(PlatformState& state) {
  using Kind = InputEvent::Kind;
  backend::SurfaceInputcallbacks callbacks;
  callbacks.on_key = [state = &state](Key_code key, input::Key_action action) {
    // ImGui makes its own repeats from how long a key is held, so the window's repeats are
    // dropped. The range check protects KeysDown, which key_event indexes without a test.
    if (action != input::Key_action::repeat && static_cast<std::size_t>(key) < kKeyCount) {
      state->queue({.kind = Kind::key, .index = static_cast<int>(key), .down = action == input::Key_action::press});
    }
  };
  callbacks.on_cursor = [state = &state](double x, double y) {
    state->queue({.kind = Kind::cursor, .x = static_cast<float>(x), .y = static_cast<float>(y)});
  };
  callbacks.on_mouse_button = [state = &state](input::Mouse_Code button, input::Key_action action) {
    const auto index = static_cast<std::size_t>(button);
    // Only button codes 0 and 1 are queued. The check also keeps the index inside mouse_down,
    // which take_input does not test.
    if (index > 1) {
      return;
    }
    state->queue(
        {.kind = Kind::button, .index = static_cast<int>(index), .down = action != input::Key_action::release});
  };
  callbacks.on_scroll = [state = &state](double x, double y) {
    state->queue({.kind = Kind::wheel, .x = static_cast<float>(x), .y = static_cast<float>(y)});
  };
  callbacks.on_char = [state = &state](unsigned code) { state->queue({.kind = Kind::character, .code = code}); };
  return callbacks;
}

// KeysDown is written first because the modifiers are read back from it: with both Shift keys
// down, releasing one leaves KeyShift set.
void key_event(Key_code key, bool down) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[static_cast<int>(key)] = down;
  io.KeyCtrl = key_down(io, Key_code::LeftControl) || key_down(io, Key_code::RightControl);
  io.KeyShift = key_down(io, Key_code::LeftShift) || key_down(io, Key_code::RightShift);
  io.KeyAlt = key_down(io, Key_code::LeftAlt) || key_down(io, Key_code::RightAlt);
  io.KeySuper = false;
}

void char_event(unsigned int code) { ImGui::GetIO().AddInputCharacter(code); }

void scroll_event(double x, double y) {
  ImGuiIO& io = ImGui::GetIO();
  io.MouseWheelH += static_cast<float>(x);
  io.MouseWheel += static_cast<float>(y);
}

// The returned pointer is into clipboard_text and stays valid until a clipboard hook next changes
// it. A failed read gives an empty string, not null.
const char* get_clipboard_text(void* user_data) {
  auto& state = *static_cast<PlatformState*>(user_data);
  std::optional<std::string> text = read_clipboard_text();
  state.clipboard_text.clear();
  if (text) {
    state.clipboard_text = std::move(*text);
  }
  return state.clipboard_text.c_str();
}

void set_clipboard_text(void* user_data, const char* text) {
  auto& state = *static_cast<PlatformState*>(user_data);
  state.clipboard_text = text;
  write_clipboard_text(state.clipboard_text);
}

std::optional<std::string> read_clipboard_text() {
  // With the default handler, a clipboard that cannot be opened makes the lock's constructor
  // throw; caught here, that does not unwind through the ImGui code that called the hook.
  try {
    std::string text;
    if (!clipboard_get_text(text)) {
      get_logger()->warn("Failed to read from clipboard");
      return std::nullopt;
    }
    if (!clipboard_has_text()) {
      get_logger()->warn("Clipboard empty");
      return std::nullopt;
    }
    get_logger()->debug("Data read from clipboard successfully");
    return text;
  } catch (const std::exception& e) {
    get_logger()->warn("Cannot read from Clipboard: {}", e.what());
    return std::nullopt;
  }
}

void write_clipboard_text(const std::string& text) {
  try {
    if (clipboard_set_text(text)) {
      get_logger()->debug("Data set to clipboard successfully");
    } else {
      get_logger()->warn("Failed to set data to clipboard");
    }
  } catch (const std::exception& e) {
    get_logger()->warn("Cannot set data to Clipboard: {}", e.what());
  }
}

ClipboardLock::ClipboardLock() {
  // Another program may hold the clipboard for a moment. Each failed attempt sleeps, the last
  // included, so giving up blocks the calling thread for about 100 ms.
  for (int attempt = 0; attempt < kOpenAttempts && !locked_; ++attempt) {
    locked_ = win::OpenClipboard(nullptr) != 0;
    if (!locked_) {
      win::Sleep(kOpenRetryMs);
    }
  }
  if (!locked_) {
    if (ClipboardErrorHandler handler = clipboard_error_handler()) {
      handler(0);
    }
  }
}

ClipboardLock::~ClipboardLock() {
  if (locked_) {
    win::CloseClipboard();
  }
}

bool ClipboardLock::has_text() const {
  return win::IsClipboardFormatAvailable(win::CF_TEXT) || win::IsClipboardFormatAvailable(win::CF_UNICODETEXT) ||
         win::IsClipboardFormatAvailable(win::CF_OEMTEXT);
}

// Chooses the format in the same order as read_text, wide first, so a buffer of this length fits
// what read_text then copies under the same lock.
std::size_t ClipboardLock::text_length() const {
  if (win::IsClipboardFormatAvailable(win::CF_UNICODETEXT)) {
    const LockedWideText wide;
    const int size = wide.utf8_size();
    return size > 0 ? static_cast<std::size_t>(size) : 0;
  }
  if (win::IsClipboardFormatAvailable(win::CF_TEXT)) {
    const LockedNarrowText narrow;
    return narrow.text() ? std::char_traits<char>::length(narrow.text()) + 1 : 0;
  }
  return 0;
}

bool ClipboardLock::read_text(char* buffer, std::size_t size) const {
  if (!buffer || !has_text()) {
    return false;
  }
  if (win::IsClipboardFormatAvailable(win::CF_UNICODETEXT)) {
    const LockedWideText wide;
    const int needed = wide.utf8_size();
    if (!wide.text() || needed <= 0 || static_cast<std::size_t>(needed) > size) {
      return false;
    }
    win::WideCharToMultiByte(win::CP_UTF8, 0, wide.text(), -1, buffer, needed, nullptr, nullptr);
    return true;
  }
  const LockedNarrowText narrow;
  if (!narrow.text()) {
    return false;
  }
  // Copied as it is: narrow text is not converted.
  const std::size_t available = std::char_traits<char>::length(narrow.text()) + 1;
  std::copy_n(narrow.text(), std::min(size, available), buffer);
  return true;
}

// `data` needs no terminator: its length is passed to the conversion, so the terminator is not
// counted and one more unit is allocated. The text "hi" gives 2 units and 6 bytes.
bool ClipboardLock::write_text(const char* data, std::size_t size) const {
  if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  const int length = static_cast<int>(size);
  const int units = win::MultiByteToWideChar(win::CP_UTF8, 0, data, length, nullptr, 0);
  if (units <= 0) {
    return false;
  }
  const auto bytes = static_cast<win::SIZE_T>(units + 1) * sizeof(win::WCHAR);
  win::HGLOBAL memory = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_ZEROINIT, bytes);
  if (!memory) {
    return false;
  }
  auto* wide = static_cast<win::WCHAR*>(win::GlobalLock(memory));
  if (!wide) {
    win::GlobalFree(memory);
    return false;
  }
  // The zero-filled last unit terminates the text.
  win::MultiByteToWideChar(win::CP_UTF8, 0, data, length, wide, units + 1);
  win::GlobalUnlock(memory);
  // On success the system owns the memory, so it is freed only when the call fails.
  if (!win::SetClipboardData(win::CF_UNICODETEXT, memory)) {
    win::GlobalFree(memory);
    return false;
  }
  return true;
}

bool ClipboardLock::clear() const { return win::EmptyClipboard() != 0; }

bool clipboard_get_text(std::string& text) {
  const ClipboardLock lock;
  if (!lock.locked() || !lock.has_text()) {
    return false;
  }
  const std::size_t length = lock.text_length();
  if (length == 0) {
    text.clear();
    return true;
  }
  std::vector<char> buffer(length, '\0');
  lock.read_text(buffer.data(), buffer.size());
  // The length includes the terminator, so the text is cut at the first zero; a buffer that
  // read_text left untouched yields an empty string.
  text.assign(buffer.begin(), std::find(buffer.begin(), buffer.end(), '\0'));
  return true;
}

bool clipboard_has_text() {
  const ClipboardLock lock;
  return lock.locked() && lock.has_text();
}

bool clipboard_set_text(const std::string& text) {
  const ClipboardLock lock;
  if (!lock.locked()) {
    return false;
  }
  // Clearing and writing happen under one lock, so no other program can put data in between, and
  // formats left from the previous content do not survive beside the new text.
  lock.clear();
  return lock.write_text(text.data(), text.size());
}

ClipboardErrorHandler clipboard_error_handler() { return default_clipboard_error; }

} // namespace ostrel::imgui
