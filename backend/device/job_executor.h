#pragma once
// One worker thread that runs posted jobs one at a time, in posting order.
// Destruction waits for every job posted before it began, then stops.
//
// Lock: `mutex_` guards `queue_` and `stopping_`.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel::backend {

class JobExecutor {
public:
  using Job = std::function<void()>;
  JobExecutor();
  ~JobExecutor();
  JobExecutor(const JobExecutor&) = delete;
  JobExecutor& operator=(const JobExecutor&) = delete;

  // Queues `job`; returns at once. A job that throws is logged and dropped.
  void post(Job job);
  bool running() const { return running_.load(); }

private:
  void run();

  std::atomic<bool> running_{true};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

} // namespace ostrel::backend
