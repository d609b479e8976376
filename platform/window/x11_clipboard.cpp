#include "platform/window/x11_clipboard.h"
#include "platform/sys/thread_name.h"

#include <cerrno>
#include <stdexcept>
#include <vector>

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ostrel::platform {

X11Clipboard& X11Clipboard::instance() {
  static X11Clipboard clipboard;
  return clipboard;
}

X11Clipboard::X11Clipboard() {
  Display* d = connection_.display();
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  property_ = XInternAtom(d, "OSTREL_CLIPBOARD", False);
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error("Clipboard wake-up pipe failed");
  }
  XFlush(d);
  thread_ = std::thread([this] { run(); });
}

X11Clipboard::~X11Clipboard() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake();
  thread_.join();
  XDestroyWindow(connection_.display(), window_);
  XFlush(connection_.display());
  close(wake_[0]);
  close(wake_[1]);
}

bool X11Clipboard::set_text(std::string utf8) {
  Display* d = connection_.display();
  const Atom clipboard = connection_.atoms().clipboard;
  bool ok = false;
  {
    // Taken with the server's answer under the lock, so a SelectionClear still queued from an
    // earlier clear() is judged against the new ownership (see run()).
    std::lock_guard lock(mutex_);
    XSetSelectionOwner(d, clipboard, window_, CurrentTime);
    ok = XGetSelectionOwner(d, clipboard) == window_;
    owner_ = ok;
    owned_ = ok ? std::move(utf8) : std::string();
  }
  wake();
  return ok;
}

void X11Clipboard::clear() {
  Display* d = connection_.display();
  std::lock_guard lock(mutex_);
  if (owner_) {
    owner_ = false;
    owned_.clear();
    XSetSelectionOwner(d, connection_.atoms().clipboard, None, CurrentTime);
    XFlush(d);
  }
  wake();
}

void X11Clipboard::wake() {
  // Another thread's round trip may have read events into Xlib's queue, where
  // polling the socket does not see them.
  const char byte = 1;
  [[maybe_unused]] auto n = write(wake_[1], &byte, 1);
}

std::optional<std::string> X11Clipboard::text(std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(mutex_);
    if (owner_) {
      // Another program may have copied since: its SelectionClear can still wait in the queue, so the server says
      // whether the text is still ours.
      if (XGetSelectionOwner(connection_.display(), connection_.atoms().clipboard) == window_) {
        return owned_;
      }
      owner_ = false;
      owned_.clear();
    }
  }
  const bool owned = XGetSelectionOwner(connection_.display(), connection_.atoms().clipboard) != None;
  wake();
  if (!owned) {
    return std::nullopt;
  }
  std::lock_guard one(request_mutex_);
  if (auto t = request(connection_.atoms().utf8_string, timeout)) {
    return t;
  }
  return request(XA_STRING, timeout);
}

std::optional<std::string> X11Clipboard::request(Atom target, std::chrono::milliseconds timeout) {
  Display* d = connection_.display();
  std::unique_lock lock(mutex_);
  waiting_ = true;
  has_answer_ = false;
  answer_.reset();
  XConvertSelection(d, connection_.atoms().clipboard, target, property_, window_, CurrentTime);
  XFlush(d);
  wake();
  answered_.wait_for(lock, timeout, [this] { return has_answer_ || stop_; });
  waiting_ = false;
  return has_answer_ ? std::move(answer_) : std::nullopt;
}

void X11Clipboard::run() {
  set_current_thread_name("clipboard");
  Display* d = connection_.display();
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      switch (event.type) {
      case SelectionRequest:
        serve(event.xselectionrequest);
        break;
      case SelectionClear: {
        // Clearing and copying again at once delivers the clear after the new ownership began.
        std::lock_guard lock(mutex_);
        if (XGetSelectionOwner(d, event.xselectionclear.selection) != window_) {
          owner_ = false;
          owned_.clear();
        }
        break;
      }
      case SelectionNotify: {
        std::optional<std::string> value;
        if (event.xselection.property != None) {
          value = read_property();
        }
        std::lock_guard lock(mutex_);
        if (waiting_) {
          has_answer_ = true;
          answer_ = std::move(value);
          answered_.notify_all();
        }
        break;
      }
      default:
        break;
      }
    }
    {
      std::lock_guard lock(mutex_);
      if (stop_) {
        answered_.notify_all();
        return;
      }
    }
    // A broken link reads as ready for ever: then only a wake-up or the stop is waited for.
    const bool broken = connection_.broken();
    if (poll(broken ? fds + 1 : fds, broken ? 1 : 2, 200) < 0 && errno != EINTR) {
      return;
    }
    if (fds[1].revents & POLLIN) {
      char buffer[64];
      [[maybe_unused]] auto n = read(wake_[0], buffer, sizeof buffer);
    }
  }
}

void X11Clipboard::serve(const XSelectionRequestEvent& request) {
  Display* d = connection_.display();
  const auto& atoms = connection_.atoms();
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  // Old clients name no property: the target itself is the one to use.
  const Atom property = request.property != None ? request.property : request.target;

  std::string text;
  bool owner = false;
  {
    std::lock_guard lock(mutex_);
    owner = owner_;
    text = owned_;
  }
  if (owner && request.selection == atoms.clipboard) {
    if (request.target == atoms.targets) {
      const Atom targets[] = {atoms.targets, atoms.utf8_string, XA_STRING};
      XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets), 3);
      reply.xselection.property = property;
    } else if (request.target == atoms.utf8_string || request.target == XA_STRING) {
      XChangeProperty(d, request.requestor, property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
      reply.xselection.property = property;
    }
  }
  XSendEvent(d, request.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

std::optional<std::string> X11Clipboard::read_property() {
  Display* d = connection_.display();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> out;
  // Up to 64 MiB in one read; larger transfers (INCR) are not taken.
  if (XGetWindowProperty(d, window_, property_, 0, 16 * 1024 * 1024, True, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 8 && type != connection_.atoms().incr) {
    out = std::string(reinterpret_cast<const char*>(data), count);
  }
  if (data) {
    XFree(data);
  }
  return out;
}

} // namespace ostrel::platform
