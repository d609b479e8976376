#pragma once
// The message queue of one thread: its X11 connection, the windows it owns,
// posted messages, input messages made from X events, and the quit flag.
// Lock: `mutex_` guards posted_ and quit_ (other threads post); everything
// else belongs to the owning thread.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <X11/Xlib.h>

#include "platform/window/win32_types.h"
#include "platform/window/x11_connection.h"

namespace ostrel::platform {

class Win32WindowObject;

class MessageQueue {
public:
  // The calling thread's queue, made with its connection on first use
  // (throws std::runtime_error when no display can be opened).
  static MessageQueue& current();
  // The calling thread's queue, or null when it has none yet.
  static MessageQueue* existing();

  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  X11Connection& connection() { return connection_; }

  void attach(Win32WindowObject* window);
  // Forgets the window and every message queued for it.
  void detach(Win32WindowObject* window);

  // Any thread.
  void post(const MSG& msg);
  void post_quit(int exit_code);

  bool peek(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, bool remove);
  // Queues the characters of the key press `msg` was made from, if it was
  // the last one taken out of the queue.
  bool translate(const MSG& msg);
  // The time of the last message `peek` took out.
  DWORD message_time() const { return message_time_; }

private:
  struct Input {
    MSG msg;
    std::u32string chars;
  };

  void pump();
  void dispatch_event(XEvent& event);
  void key_event(Win32WindowObject& window, XKeyEvent& event, bool press);
  void button_event(Win32WindowObject& window, const XButtonEvent& event, bool press);
  void add_input(const MSG& msg, std::u32string chars = {});

  X11Connection connection_;
  std::map<::Window, Win32WindowObject*> windows_;
  std::deque<Input> input_;
  DWORD next_tag_ = 1;
  DWORD last_key_tag_ = 0;
  UINT last_key_message_ = 0;
  std::u32string last_key_chars_;
  DWORD message_time_ = 0;

  std::mutex mutex_;
  std::deque<MSG> posted_;
  bool quit_ = false;
  int quit_code_ = 0;
};

} // namespace ostrel::platform
