#pragma once
// A serial queue on a TaskScheduler's pool with a bound on waiting tasks. Tasks run one at a time, in order.
// `wait_idle` may be called on a worker thread of the same pool: it then runs waiting tasks itself instead of
// blocking the thread they need, so a one-thread pool never deadlocks on it.
// Lock: State::mutex guards the waiting tasks, `busy` and the pending count. Handlers posted to the pool hold the
// state by shared ownership, so a queue may be destroyed while one of its handlers is still queued.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "media/task_scheduler.h"

namespace ostrel::media {

class TaskQueue2 {
public:
  TaskQueue2(TaskScheduler* scheduler, std::uint32_t limit);
  ~TaskQueue2();
  TaskQueue2(const TaskQueue2&) = delete;
  TaskQueue2& operator=(const TaskQueue2&) = delete;

  // False (task dropped) when `limit` tasks wait already.
  bool post(std::function<void()> task);
  // Tasks accepted and not finished (waiting plus running).
  std::int64_t pending() const;
  // Returns once pending is 0. From inside one of this queue's own tasks it waits for the others only.
  void wait_idle();

private:
  struct State;
  static void run_next(const std::shared_ptr<State>& state);
  static void run_one(const std::shared_ptr<State>& state, std::function<void()>& task);

  TaskScheduler* scheduler_;
  std::shared_ptr<State> state_;
};

} // namespace ostrel::media
