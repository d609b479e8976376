/*
 * Runs a thread that sleeps in poll on two descriptors, the X connection and a pipe, and calls the
 * stored functions of windows that have gone. Other threads change the list under the mutex and
 * write to the pipe when the thread must look again.
 */
#include "platform/capture/x11_window_watcher.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

#include "platform/input/x11_desktop.h"
#include "platform/sys/thread_name.h"

namespace ostrel::platform {

X11WindowWatcher& X11WindowWatcher::instance() {
  static X11WindowWatcher watcher;
  return watcher;
}

X11WindowWatcher::X11WindowWatcher() : desktop_(std::make_unique<X11Desktop>()) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("Cannot create the window watcher's wake-up pipe");
  }
  // Started last, because run uses the connection and the pipe at once.
  thread_ = std::thread([this] { run(); });
}

X11WindowWatcher::~X11WindowWatcher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake();
  // Joined before the pipe is closed, as the thread still polls and reads it.
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
}

void X11WindowWatcher::wake() {
  char c = 1;
  // A full pipe refuses the byte, but the unread ones already in it wake the thread just as well.
  [[maybe_unused]] auto n = write(wake_[1], &c, 1);
}

std::uint64_t X11WindowWatcher::watch(::Window window, std::function<void()> gone) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    // Listed before events are selected, so a destroy event that follows at once finds its entry.
    entries_[id] = Entry{window, std::move(gone)};
  }
  Display* d = desktop_->display();
  XSelectInput(d, window, StructureNotifyMask);
  if (desktop_->sync_error() != 0) {
    std::lock_guard lock(mutex_);
    gone_now_.push_back(window);
  }
  // XSync may have queued events that the thread's poll would not see.
  wake();
  return id;
}

void X11WindowWatcher::unwatch(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void X11WindowWatcher::fire(::Window window) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.window == window) {
        // Entries are moved out and erased before any call, so each runs at most once and may
        // itself call watch or unwatch.
        due.push_back(std::move(it->second.gone));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& f : due) {
    if (f) {
      f();
    }
  }
}

void X11WindowWatcher::run() {
  set_current_thread_name("x11 watcher");
  Display* d = desktop_->display();
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    std::vector<::Window> gone;
    {
      std::lock_guard lock(mutex_);
      if (stop_) {
        return;
      }
      gone.swap(gone_now_);
    }
    for (::Window w : gone) {
      fire(w);
    }
    // Xlib may already have read events into its own queue, where poll cannot see them, so the
    // queue is emptied before sleeping.
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == DestroyNotify && e.xdestroywindow.window == e.xdestroywindow.event) {
        fire(e.xdestroywindow.window);
      }
    }
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      return;
    }
    if (fds[1].revents & POLLIN) {
      char buf[64];
      // Reads until the non-blocking pipe is empty, so many wake-ups cost one pass.
      while (read(wake_[0], buf, sizeof(buf)) > 0) {
      }
    }
  }
}

} // namespace ostrel::platform
