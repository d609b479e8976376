/*
 * Posted handlers go to a Boost.Asio thread pool, while periodic tasks wait in a heap ordered by
 * due time and run on one separate timer thread. Adding a task, changing the idle test, waking and
 * stopping each change state under the timer lock and then notify, so the timer loop looks at
 * everything again. Both paths end in the same exception guard.
 */
#include "media/task_scheduler.h"

#include <chrono>
#include <exception>
#include <latch>
#include <memory>

#include <boost/asio/post.hpp>

#include "media/buffer_manager.h"
#include "media/logger.h"
#include "platform/sys/thread_name.h"

namespace ostrel::media {

namespace {
thread_local const TaskScheduler* current_scheduler = nullptr;
}

// Zero threads becomes one. The timer thread is the last member, so the lock, heap and flags its
// loop uses exist before it starts.
TaskScheduler::TaskScheduler(unsigned thread_count)
    : threads_(thread_count == 0 ? 1 : thread_count), pool_(threads_), timer_thread_([this] { timer_loop(); }) {
  // The pool starts its threads itself; one naming task each reaches every one of them, since none of these tasks
  // returns before all are held.
  const auto named = std::make_shared<std::latch>(threads_);
  for (unsigned i = 0; i < threads_; ++i) {
    boost::asio::post(pool_, [named] {
      platform::set_current_thread_name("media worker");
      named->arrive_and_wait();
    });
  }
  named->wait();
}

TaskScheduler::~TaskScheduler() { shut_down(); }

void TaskScheduler::shut_down() {
  // Only the first call does the work, so the base destructor may follow a derived one that has
  // already shut down.
  if (joined_.exchange(true)) {
    return;
  }
  {
    std::lock_guard lock(timed_mutex_);
    stopping_ = true;
  }
  timed_cv_.notify_all();
  // The timer thread ends before the pool is joined, so no timed task can post to a pool that has
  // finished.
  timer_thread_.join();
  pool_.join();
  std::lock_guard lock(timed_mutex_);
  while (!timed_.empty()) {
    timed_.pop();
  }
}

bool TaskScheduler::run_guarded(const std::function<void()>& task) noexcept {
  try {
    task();
    return true;
  } catch (const std::exception& e) {
    get_logger()->error("Media task failed: {}", e.what());
  } catch (...) {
    get_logger()->error("Media task failed with an unknown exception");
  }
  return false;
}

void TaskScheduler::post(std::function<void()> task) {
  boost::asio::post(pool_, [this, task = std::move(task)] {
    const TaskScheduler* previous = current_scheduler;
    current_scheduler = this;
    run_guarded(task);
    current_scheduler = previous;
  });
}

bool TaskScheduler::on_worker_thread() const { return current_scheduler == this; }

void TaskScheduler::add_timed_task(std::function<void()> task, std::int64_t period_ns) {
  auto wrap = std::make_shared<TaskWrap>();
  wrap->task = std::move(task);
  wrap->repeat = true;
  wrap->period_ns = period_ns;
  wrap->due_ns = steady_ns() + period_ns;
  {
    std::lock_guard lock(timed_mutex_);
    timed_.push(std::move(wrap));
  }
  timed_cv_.notify_all();
}

void TaskScheduler::set_timed_idle_test(std::function<bool()> idle) {
  {
    std::lock_guard lock(timed_mutex_);
    timed_idle_ = std::move(idle);
  }
  timed_cv_.notify_all();
}

void TaskScheduler::wake_timed_tasks() {
  {
    std::lock_guard lock(timed_mutex_);
    poked_ = true;
  }
  timed_cv_.notify_all();
}

// Sleeps until the earliest task is due and runs the due tasks here, one wake-up per run.
void TaskScheduler::timer_loop() {
  platform::set_current_thread_name("media timer");
  current_scheduler = this;
  std::unique_lock lock(timed_mutex_);
  while (!stopping_) {
    // The idle test runs with the timer lock held, so it must not add or wake timed tasks: that
    // would deadlock.
    if (timed_.empty() || (timed_idle_ && !poked_ && timed_idle_())) {
      timed_cv_.wait(lock);
      continue;
    }
    const std::int64_t due = timed_.top()->due_ns;
    if (steady_ns() < due) {
      timed_cv_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due)));
      continue;
    }
    std::shared_ptr<TaskWrap> task = timed_.top();
    timed_.pop();
    task->queued = true;
    poked_ = false; // a wake-up from here on keeps the next run coming
    // Unlocked during the run, so a task may add or wake timed tasks and run_task can take the
    // lock itself.
    lock.unlock();
    run_task(task);
    lock.lock();
  }
}

void TaskScheduler::run_task(const std::shared_ptr<TaskWrap>& task) {
  task->running = true;
  run_guarded(task->task);
  task->running = false;
  task->queued = false;
  if (!task->repeat) {
    return;
  }
  // Changed only while the task is out of the heap, which keeps the heap order valid. With a 10 ms
  // period, a run from 100 to 103 ms is next due at 113 ms.
  task->due_ns = steady_ns() + task->period_ns;
  std::lock_guard lock(timed_mutex_);
  if (!stopping_) {
    timed_.push(task);
  }
}

} // namespace ostrel::media
