#pragma once
// A deferred action for tests of code that must not wait for ever: it ends the wait (writes to the FIFO, hangs up
// the server) so that such a test fails instead of hanging.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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

} // namespace test_support
