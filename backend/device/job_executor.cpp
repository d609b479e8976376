#include "backend/device/job_executor.h"

#include <future>

#include "backend/device/logger.h"
#include "platform/sys/thread_name.h"

namespace ostrel::backend {

JobExecutor::JobExecutor() : worker_([this] { run(); }) {}

JobExecutor::~JobExecutor() {
  std::promise<void> drained;
  std::future<void> done = drained.get_future();
  post([&drained] { drained.set_value(); });
  done.wait();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
  // Jobs posted after the final one are dropped here, outside the lock:
  // their state may give back slots or fulfil promises as it is destroyed.
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
}

void JobExecutor::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void JobExecutor::run() {
  platform::set_current_thread_name("job executor");
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) {
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      get_device_logger()->error("{}", e.what());
    }
  }
}

} // namespace ostrel::backend
