#pragma once
// SIGINT and SIGTERM (a terminal's Ctrl+C, the session ending) as a request to quit: while a `QuitSignals`
// lives, either signal is handed to `on_quit` on the object's own thread ("quit signals") instead of ending the
// process at once, so the program can close as its menu does (the log flushed, recordings finished). The first
// signal puts the default action back, so a second one still ends a program that does not close.
//
// Thread rules: one object at a time in the process; made and destroyed on one thread. `on_quit` runs on the
// object's thread, with the signal's number.

#include <functional>
#include <thread>

namespace ostrel::kelvo {

class QuitSignals {
public:
  // Throws std::runtime_error when another object is alive or the handlers cannot be installed.
  explicit QuitSignals(std::function<void(int)> on_quit);
  // Puts the handlers found at construction back and ends the thread; a signal not yet handed on is dropped.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

private:
  void watch();

  std::function<void(int)> on_quit_;
  int pipe_[2] = {-1, -1};
  std::thread watcher_;
};

} // namespace ostrel::kelvo
