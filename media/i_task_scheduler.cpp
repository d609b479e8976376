/*
 * Runs work on the owner's pool while counting it, and builds serial queues on top. push() stores
 * a step and starts it when none is running; a finished step clears the flag and asks for the next
 * one. wait_idle() sleeps until the count is back at zero.
 */
#include "media/i_task_scheduler.h"

namespace ostrel::media {

void ITaskScheduler::post_task(std::function<void()>&& task) {
  ++pending_;
  owner_->post([this, task = std::move(task)]() mutable {
    TaskScheduler::run_guarded(task);
    // The task's captures (which may hold the watched object) go before the count drops.
    task = nullptr;
    // The count drops under the lock, so a waiter cannot test it and then sleep through the
    // notification.
    std::lock_guard lock(mutex_);
    if (pending_.fetch_sub(1) == 1) {
      idle_.notify_all();
    }
  });
}

void ITaskScheduler::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_.load() == 0; });
}

bool TaskQueue::push(std::function<void()>&& task) {
  std::lock_guard lock(mutex_);
  if (scheduler_->closed() || (limit_ != 0 && tasks_.size() >= limit_)) {
    return false;
  }
  tasks_.push_back(std::move(task));
  if (!running_) {
    schedule_task();
  }
  return true;
}

std::size_t TaskQueue::waiting() {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void TaskQueue::schedule_task() {
  // The mutex is recursive because push() and the finished step call this while holding it.
  std::lock_guard lock(mutex_);
  if (scheduler_->closed()) {
    tasks_.clear(); // a closing scheduler drops its waiting steps
  }
  if (tasks_.empty()) {
    return;
  }
  std::function<void()> task = std::move(tasks_.front());
  tasks_.pop_front();
  running_ = true;
  scheduler_->post_task([this, task = std::move(task)]() mutable {
    TaskScheduler::run_guarded(task);
    task = nullptr;
    std::lock_guard relock(mutex_);
    running_ = false;
    schedule_task();
  });
}

} // namespace ostrel::media
