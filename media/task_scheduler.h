#pragma once
// A worker pool with periodic timed tasks. Timed tasks run on the scheduler's timer thread, which sleeps until the
// earliest is due (no polling); the next run of a task is one period after the end of its previous run, so a task
// never overlaps itself. The timer thread counts as a worker thread of the pool (on_worker_thread).
// Every handler is run inside a guard that logs and swallows exceptions, so a failing task never ends a worker.
// Lock: `timed_mutex_` guards the timed-task heap; `timed_cv_` wakes the timer thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include <condition_variable>
#include <thread>

#include <boost/asio/thread_pool.hpp>

namespace ostrel::media {

class TaskScheduler {
public:
  struct TaskWrap {
    std::function<void()> task;
    std::atomic<bool> running{false};
    std::atomic<bool> queued{false};
    std::atomic<bool> repeat{false};
    std::int64_t due_ns = 0;
    std::int64_t period_ns = 0;
  };

  explicit TaskScheduler(unsigned thread_count);
  virtual ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // Runs `task` once on a worker, never inline; handlers start in posting order.
  void post(std::function<void()> task);
  // A periodic task whose first run is one period from now.
  void add_timed_task(std::function<void()> task, std::int64_t period_ns);
  // While `idle` answers true the timer thread sleeps without a deadline. wake_timed_tasks ends that sleep and
  // keeps the timed tasks running at least once more. `idle` runs on the timer thread.
  void set_timed_idle_test(std::function<bool()> idle);
  void wake_timed_tasks();
  // True on a worker thread of this pool.
  bool on_worker_thread() const;
  unsigned thread_count() const { return threads_; }

  // Runs `task`, logging what escapes it; returns whether it completed.
  static bool run_guarded(const std::function<void()>& task) noexcept;

protected:
  // Ends the pool: no timed task runs again; queued handlers finish; the workers are joined. Derived classes call
  // it first in their destructor so that nothing they own is used by a handler afterwards.
  void shut_down();

private:
  struct Later {
    bool operator()(const std::shared_ptr<TaskWrap>& a, const std::shared_ptr<TaskWrap>& b) const {
      return a->due_ns > b->due_ns;
    }
  };

  void timer_loop();
  void run_task(const std::shared_ptr<TaskWrap>& task);

  unsigned threads_;
  boost::asio::thread_pool pool_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> joined_{false};
  std::mutex timed_mutex_;
  std::priority_queue<std::shared_ptr<TaskWrap>, std::deque<std::shared_ptr<TaskWrap>>, Later> timed_;
  std::condition_variable timed_cv_;
  std::function<bool()> timed_idle_;
  std::atomic<bool> poked_{false};
  std::thread timer_thread_;
};

} // namespace ostrel::media
