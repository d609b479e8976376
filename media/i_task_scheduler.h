#pragma once
// Objects the media manager asks every pass to schedule work, with a count of posted tasks so that their
// destruction can wait for them; and their serial task queue.
// Lock: `mutex_` pairs with `idle_` for the pending count; a TaskQueue's `mutex_` guards its tasks.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "media/task_scheduler.h"

namespace ostrel::media {

class ITaskScheduler {
public:
  explicit ITaskScheduler(TaskScheduler* owner) : owner_(owner) {}
  virtual ~ITaskScheduler() = default;
  // Called by the manager's pass on a worker thread.
  virtual void schedule_tasks() = 0;
  // Waits until every task posted through post_task has finished.
  void wait_idle();
  std::int64_t pending() const { return pending_.load(); }
  bool closed() const { return closed_.load(); }
  void set_closed(bool closed) { closed_ = closed; }
  virtual bool is_expired() const { return false; }

protected:
  friend class TaskQueue;
  // Runs the task on the owner's pool; the pending count drops even when the task throws.
  void post_task(std::function<void()>&& task);

  TaskScheduler* owner_;
  std::atomic<std::int64_t> pending_{0};
  std::mutex mutex_;
  std::condition_variable idle_;
  std::atomic<bool> closed_{true};
};

// First-in first-out tasks run one at a time on the scheduler's pool.
class TaskQueue {
public:
  TaskQueue(ITaskScheduler* scheduler, std::uint64_t limit) : scheduler_(scheduler), limit_(limit) {}
  // False when the scheduler is closed or `limit` tasks wait already.
  bool push(std::function<void()>&& task);
  std::size_t waiting();

private:
  void schedule_task();

  ITaskScheduler* scheduler_;
  std::deque<std::function<void()>> tasks_;
  std::recursive_mutex mutex_;
  std::atomic<bool> running_{false};
  std::uint64_t limit_;
};

// Watches one object weakly and posts its processing step when it has work and fewer than two steps wait.
template <typename T, typename ProcessU, typename SkipProcessU>
class IRemoveTaskScheduler : public ITaskScheduler {
public:
  explicit IRemoveTaskScheduler(TaskScheduler* owner) : ITaskScheduler(owner), queue_(this, 50) {}
  ~IRemoveTaskScheduler() override {
    set_closed(true);
    wait_idle();
  }
  void set_target(const std::shared_ptr<T>& target) {
    target_ = target;
    set_closed(false);
  }
  void schedule_tasks() override {
    std::shared_ptr<T> object = target_.lock();
    if (!object) {
      expired_ = true;
      return;
    }
    if (SkipProcessU{}(object) || queue_.waiting() >= 2) {
      return;
    }
    queue_.push([object]() mutable {
      ProcessU{}(object);
      object.reset();
    });
  }
  bool is_expired() const override { return expired_; }

private:
  std::weak_ptr<T> target_;
  TaskQueue queue_;
  bool expired_ = false;
};

} // namespace ostrel::media
