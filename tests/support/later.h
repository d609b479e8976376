#pragma once
// A deferred action for tests of code that must not wait for ever: it ends the wait (writes to the FIFO, hangs up
// the server) so that such a test fails instead of hanging.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace test_support {

// Runs `action` on a thread of its own after `wait`, unless destroyed first.
class Later {
public:
  Later(std::chrono::seconds wait, std::function<void()> action)
      : thread_([this, wait, action = std::move(action)] {
          std::unique_lock lock(mutex_);
          if (!cancelled_.wait_for(lock, wait, [this] { return cancel_; })) {
            action();
          }
        }) {}
  ~Later() {
    {
      std::lock_guard lock(mutex_);
      cancel_ = true;
    }
    cancelled_.notify_one();
    thread_.join();
  }
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;

private:
  std::mutex mutex_;
  std::condition_variable cancelled_;
  bool cancel_ = false;
  std::thread thread_;
};

// Ends the wait of a reader that opened the FIFO: its writer end, opened and closed. True when a reader had it open.
inline bool release_fifo_reader(const std::filesystem::path& fifo) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

} // namespace test_support
