#pragma once
// Tells when other programs' windows are destroyed: one connection and one
// thread for the process, which waits on the connection (no polling) and
// runs each watcher's function once, on that thread, when its window goes.
// Lock: `mutex_` guards the watch list; functions run without it held.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

namespace ostrel::platform {

class X11Desktop;

class X11WindowWatcher {
public:
  // The process's watcher, started on first use; throws std::runtime_error
  // when no display can be opened.
  static X11WindowWatcher& instance();

  X11WindowWatcher();
  ~X11WindowWatcher();
  X11WindowWatcher(const X11WindowWatcher&) = delete;
  X11WindowWatcher& operator=(const X11WindowWatcher&) = delete;

  // Runs `gone` once when the window is destroyed (at once, on the watcher's
  // thread, when it no longer exists). Returns an id for `unwatch`.
  std::uint64_t watch(::Window window, std::function<void()> gone);
  // Forgets the watch; its function may still be running when this returns
  // if called from another thread at the same moment.
  void unwatch(std::uint64_t id);

private:
  struct Entry {
    ::Window window;
    std::function<void()> gone;
  };
  void run();
  void wake();
  void fire(::Window window);

  std::unique_ptr<X11Desktop> desktop_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::vector<::Window> gone_now_; // watched after they were already destroyed
  std::uint64_t next_id_ = 1;
  bool stop_ = false;
  std::thread thread_;
};

} // namespace ostrel::platform
