#pragma once
// The CLIPBOARD selection as UTF-8 text, on a connection and thread of its
// own: the service thread answers other clients' requests for text this
// process owns, and delivers the answers to this process's own requests.
// Thread rules: any thread; one request to another owner runs at a time.
// Lock: `mutex_` guards the owned text and the answer being waited for.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <X11/Xlib.h>

#include "platform/window/x11_connection.h"

namespace ostrel::platform {

class X11Clipboard {
public:
  // The process's clipboard service, started on first use; throws
  // std::runtime_error when no display can be opened.
  static X11Clipboard& instance();

  X11Clipboard();
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // Takes the selection with this text; false when the server refused.
  bool set_text(std::string utf8);
  // Gives the selection up (nobody owns it afterwards, when this process did).
  void clear();
  // The current text: this process's own, or asked of the owner (UTF8_STRING,
  // then STRING) within `timeout`. Empty when there is no owner or no text.
  std::optional<std::string> text(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

private:
  void run();
  void wake();
  void serve(const XSelectionRequestEvent& request);
  std::optional<std::string> read_property();
  std::optional<std::string> request(Atom target, std::chrono::milliseconds timeout);

  X11Connection connection_;
  ::Window window_ = 0;
  Atom property_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;

  std::mutex request_mutex_; // one outgoing request at a time
  std::mutex mutex_;
  std::condition_variable answered_;
  bool owner_ = false;
  std::string owned_;
  bool waiting_ = false;
  bool has_answer_ = false;
  std::optional<std::string> answer_;
  bool stop_ = false;
};

} // namespace ostrel::platform
