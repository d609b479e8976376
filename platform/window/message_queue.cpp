/*
 * Turns one thread's X events into window messages and hands them out in the platform's order.
 * Each peek first pumps the X connection: key, button and motion events are queued as input, while
 * size changes and close requests go straight to the window procedure. It then looks at posted
 * messages, input and the quit flag, in that order. A key press carries its characters beside it
 * until peek removes it; translate then posts them as character messages. Mouse and key state is
 * rebuilt from the X modifier bits and a per-window table of held keys.
 */
#include "platform/window/message_queue.h"

#include <algorithm>
#include <vector>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/window/key_map.h"
#include "platform/window/win32_window_object.h"

namespace ostrel::platform {

namespace {

// Destroyed when its thread ends, which runs the destructor and releases any windows still
// attached.
thread_local std::unique_ptr<MessageQueue> thread_queue;

std::u32string decode_utf8(const char* s, int n) {
  std::u32string out;
  for (int i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) {
      ++i; // a stray byte: skip it rather than emit garbage
      continue;
    }
    // The mask strips the length bits of the lead byte. For C3 A9 (é), 0xC3 & 0x1F is 3, and (3 <<
    // 6) | 0x29 gives 0xE9.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Characters of a key when no input method is open: Latin-1 and Unicode key
// symbols map directly, the rest through the core lookup (control codes).
std::u32string keysym_chars(XKeyEvent& event) {
  char buffer[16];
  KeySym ks = NoSymbol;
  const int n = XLookupString(&event, buffer, sizeof buffer, &ks, nullptr);
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) {
    return std::u32string(1, static_cast<char32_t>(ks));
  }
  // X encodes other Unicode characters as 0x01000000 plus the code point, so 0x010020AC stands for
  // U+20AC.
  if ((ks & 0xFF000000) == 0x01000000) {
    return std::u32string(1, static_cast<char32_t>(ks & 0x00FFFFFF));
  }
  std::u32string out;
  for (int i = 0; i < n; ++i) {
    out.push_back(static_cast<unsigned char>(buffer[i]));
  }
  return out;
}

WPARAM mouse_keys(unsigned state) {
  WPARAM keys = 0;
  if (state & Button1Mask) {
    keys |= MK_LBUTTON;
  }
  if (state & Button2Mask) {
    keys |= MK_MBUTTON;
  }
  if (state & Button3Mask) {
    keys |= MK_RBUTTON;
  }
  if (state & ShiftMask) {
    keys |= MK_SHIFT;
  }
  if (state & ControlMask) {
    keys |= MK_CONTROL;
  }
  return keys;
}

// A null hwnd accepts messages of every window, and a range of 0 to 0 accepts every message;
// otherwise both ends of the range are included.
bool matches(const MSG& msg, HWND hwnd, UINT lo, UINT hi) {
  return (!hwnd || msg.hwnd == hwnd) && ((lo == 0 && hi == 0) || (msg.message >= lo && msg.message <= hi));
}

} // namespace

MessageQueue& MessageQueue::current() {
  if (!thread_queue) {
    thread_queue = std::make_unique<MessageQueue>();
  }
  return *thread_queue;
}

MessageQueue* MessageQueue::existing() { return thread_queue.get(); }

MessageQueue::MessageQueue() = default;

// Runs before the members are destroyed, so connection_ is still open while the windows go. Each
// release_window call has to take its window out of windows_, or the loop would not end.
MessageQueue::~MessageQueue() {
  // The platform destroys a thread's windows when the thread ends.
  while (!windows_.empty()) {
    release_window(windows_.begin()->second);
  }
}

void MessageQueue::attach(Win32WindowObject* window) { windows_[window->xid()] = window; }

// Messages hold the window as a bare pointer. Any left behind would point to a dead object, or
// reach a later window created at the same address. input_ needs no lock, as only the owning
// thread touches it.
void MessageQueue::detach(Win32WindowObject* window) {
  windows_.erase(window->xid());
  const HWND hwnd = window;
  std::erase_if(input_, [hwnd](const Input& in) { return in.msg.hwnd == hwnd; });
  std::lock_guard lock(mutex_);
  std::erase_if(posted_, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
}

void MessageQueue::post(const MSG& msg) {
  std::lock_guard lock(mutex_);
  posted_.push_back(msg);
}

// Quit is a flag rather than a queued message, so peek can hold it back until nothing else
// matches. A second call before it is taken replaces the exit code.
void MessageQueue::post_quit(int exit_code) {
  std::lock_guard lock(mutex_);
  quit_ = true;
  quit_code_ = exit_code;
}

bool MessageQueue::peek(MSG* msg, HWND hwnd, UINT lo, UINT hi, bool remove) {
  // Must run without mutex_ held: it can call a window procedure, which may post a message and
  // would then block on the same mutex.
  pump();
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(posted_.begin(), posted_.end(), [&](const MSG& m) { return matches(m, hwnd, lo, hi); });
    if (it != posted_.end()) {
      *msg = *it;
      // A message that is only looked at stays queued and changes neither message_time_ nor the
      // state translate depends on.
      if (remove) {
        message_time_ = it->time;
        posted_.erase(it);
      }
      return true;
    }
  }
  auto it = std::find_if(input_.begin(), input_.end(), [&](const Input& in) { return matches(in.msg, hwnd, lo, hi); });
  if (it != input_.end()) {
    *msg = it->msg;
    if (remove) {
      message_time_ = it->msg.time;
      // Remembers the characters of this press for translate. Only the latest removed press is
      // kept, so taking out another one first discards them.
      if (it->msg.message == WM_KEYDOWN || it->msg.message == WM_SYSKEYDOWN) {
        last_key_tag_ = it->msg.lPrivate;
        last_key_message_ = it->msg.message;
        last_key_chars_ = std::move(it->chars);
      }
      input_.erase(it);
    }
    return true;
  }
  std::lock_guard lock(mutex_);
  // Reached only when no posted or input message matched. The window filter is not consulted, as
  // quitting concerns the whole thread.
  if (quit_ && ((lo == 0 && hi == 0) || (WM_QUIT >= lo && WM_QUIT <= hi))) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(quit_code_);
    if (remove) {
      quit_ = false;
    }
    return true;
  }
  return false;
}

bool MessageQueue::translate(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) {
    return false;
  }
  // The tag ties `msg` to the press last removed. A copy with an older tag, or one already
  // translated, queues nothing, yet the answer is still true because it is a key press.
  if (msg.lPrivate == 0 || msg.lPrivate != last_key_tag_) {
    return true;
  }
  const UINT char_message = last_key_message_ == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  std::lock_guard lock(mutex_);
  // The characters come before anything posted later, as on the platform.
  for (auto c = last_key_chars_.rbegin(); c != last_key_chars_.rend(); ++c) {
    MSG m = msg;
    m.message = char_message;
    m.wParam = static_cast<WPARAM>(*c);
    m.lPrivate = 0;
    posted_.push_front(m);
  }
  // Clearing the tag and characters keeps a second translate of the same message from queuing them
  // twice. They were pushed to the front in reverse, so "ab" goes in as b, then a, and comes out
  // as a, b.
  last_key_chars_.clear();
  last_key_tag_ = 0;
  return true;
}

void MessageQueue::pump() {
  Display* d = connection_.display();
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // The input method has to see every event before it is dispatched, or composed characters
    // would be lost.
    if (XFilterEvent(&event, None)) {
      continue; // taken by the input method (a compose sequence)
    }
    dispatch_event(event);
  }
}

void MessageQueue::add_input(const MSG& msg, std::u32string chars) {
  // The platform keeps only the newest mouse move of a window.
  if (msg.message == WM_MOUSEMOVE && !input_.empty() && input_.back().msg.message == WM_MOUSEMOVE &&
      input_.back().msg.hwnd == msg.hwnd) {
    // Only the last queued entry is replaced. A click between two moves keeps both moves, so the
    // position before the click is not lost.
    input_.back().msg = msg;
    return;
  }
  input_.push_back({msg, std::move(chars)});
}

void MessageQueue::dispatch_event(XEvent& event) {
  if (event.type == MappingNotify) {
    // Someone changed the keyboard map: key symbols must follow it.
    XRefreshKeyboardMapping(&event.xmapping);
    return;
  }
  auto found = windows_.find(event.xany.window);
  // Events can still arrive for a window that has already been detached; they are dropped.
  if (found == windows_.end()) {
    return;
  }
  Win32WindowObject& window = *found->second;
  const HWND hwnd = &window;
  switch (event.type) {
  case KeyPress:
  case KeyRelease:
    key_event(window, event.xkey, event.type == KeyPress);
    break;
  case ButtonPress:
  case ButtonRelease:
    button_event(window, event.xbutton, event.type == ButtonPress);
    break;
  case MotionNotify: {
    MSG m{hwnd,
          WM_MOUSEMOVE,
          mouse_keys(event.xmotion.state),
          MAKELPARAM(event.xmotion.x, event.xmotion.y),
          static_cast<DWORD>(event.xmotion.time),
          {event.xmotion.x_root, event.xmotion.y_root},
          0};
    add_input(m);
    break;
  }
  case ConfigureNotify: {
    const auto w = static_cast<std::uint32_t>(event.xconfigure.width);
    const auto h = static_cast<std::uint32_t>(event.xconfigure.height);
    // X also sends ConfigureNotify for plain moves, hence the comparison. The new size is stored
    // before the call, so a peek made inside the procedure does not report it again.
    if (w != window.last_width || h != window.last_height) {
      window.last_width = w;
      window.last_height = h;
      window.proc(hwnd, WM_SIZE, window.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                  MAKELPARAM(static_cast<int>(w), static_cast<int>(h)));
    }
    break;
  }
  // The procedure may destroy the window here, so `window` must not be used after it returns.
  case ClientMessage:
    if (event.xclient.message_type == connection_.atoms().wm_protocols &&
        static_cast<Atom>(event.xclient.data.l[0]) == connection_.atoms().wm_delete_window) {
      // The close button: the procedure decides (DefWindowProc destroys).
      window.proc(hwnd, WM_CLOSE, 0, 0);
    }
    break;
  case FocusOut:
    // Keys released while another window had the focus must not read as repeats.
    window.keys_down.reset();
    break;
  default:
    break;
  }
}

void MessageQueue::key_event(Win32WindowObject& window, XKeyEvent& event, bool press) {
  // Index 0 asks for the unshifted symbol: on a US layout Shift+1 still yields '1', while the '!'
  // arrives through the characters.
  const KeySym ks = XLookupKeysym(&event, 0);
  WPARAM vk = virtual_key_from_keysym(ks);
  std::u32string chars;
  if (press) {
    if (XIC ic = window.input_context()) {
      char buffer[64];
      KeySym sym = NoSymbol;
      Status status = 0;
      const int n = Xutf8LookupString(ic, &event, buffer, sizeof buffer, &sym, &status);
      if (status == XLookupChars || status == XLookupBoth) {
        chars = decode_utf8(buffer, n);
      }
    } else {
      chars = keysym_chars(event);
    }
    // The platform gives no character for Delete.
    std::erase(chars, U'\x7F');
  }
  const unsigned code = event.keycode & 0xFF;
  // Read before the table is updated below, since the old state is what tells a repeat from a
  // first press.
  const bool was_down = window.keys_down.test(code);
  if (vk == 0) {
    // A key known only by its characters; one without either says nothing.
    if (press ? chars.empty() : !was_down) {
      return;
    }
    vk = VK_PACKET;
  }
  window.keys_down.set(code, press);
  // The X state describes the moment before the event, so pressing Alt itself is not in it and has
  // to be recognised by its code.
  const bool alt = (event.state & Mod1Mask) != 0 || vk == VK_LMENU || vk == VK_RMENU;
  const UINT message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  // Builds the key's lParam: a repeat count of 1, then the X keycode less its offset of 8 in bits
  // 16 to 23. Keycode 38 gives 30, so a first press without Alt is 0x001E0001. Bits 29, 30 and 31
  // mark Alt, previously down, and release.
  DWORD flags = 1u | (((code - 8u) & 0xFFu) << 16);
  if (alt) {
    flags |= 1u << 29;
  }
  if (was_down) {
    flags |= 1u << 30;
  }
  if (!press) {
    flags |= 1u << 31;
  }
  MSG m{&window,
        message,
        vk,
        static_cast<LPARAM>(static_cast<std::int32_t>(flags)),
        static_cast<DWORD>(event.time),
        {event.x_root, event.y_root},
        0};
  if (press) {
    m.lPrivate = next_tag_++;
    // Zero means "no tag" to translate, so it is skipped when the counter wraps.
    if (next_tag_ == 0) {
      next_tag_ = 1;
    }
  }
  add_input(m, std::move(chars));
}

void MessageQueue::button_event(Win32WindowObject& window, const XButtonEvent& event, bool press) {
  const HWND hwnd = &window;
  const POINT pt{event.x_root, event.y_root};
  const auto time = static_cast<DWORD>(event.time);
  unsigned state = event.state;
  static constexpr unsigned masks[] = {0, Button1Mask, Button2Mask, Button3Mask};
  if (event.button >= 1 && event.button <= 3) {
    // X reports the buttons as they were before the event, while the message must show them
    // afterwards. A lone left press arrives with no button bit and leaves with MK_LBUTTON; its
    // release is the reverse.
    state = press ? (state | masks[event.button]) : (state & ~masks[event.button]);
    static constexpr UINT down[] = {0, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
    static constexpr UINT up[] = {0, WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
    add_input({hwnd, press ? down[event.button] : up[event.button], mouse_keys(state), MAKELPARAM(event.x, event.y),
               time, pt, 0});
    return;
  }
  // Wheel notches arrive as presses of buttons 4 to 7; their releases carry nothing.
  if (!press || event.button > 7) {
    return;
  }
  // Buttons 4 and 5 are the vertical wheel, 6 and 7 the horizontal one.
  const bool vertical = event.button <= 5;
  // Button 4 (up) and 7 (right) are the platform's positive directions.
  const int delta = (event.button == 4 || event.button == 7) ? WHEEL_DELTA : -WHEEL_DELTA;
  // Wheel messages carry root-window coordinates, unlike button messages, which use the window's
  // own. The low word of wParam holds the held keys and the high word the signed distance.
  add_input({hwnd, vertical ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL, MAKEWPARAM(static_cast<int>(mouse_keys(state)), delta),
             MAKELPARAM(event.x_root, event.y_root), time, pt, 0});
}

} // namespace ostrel::platform
