#include "media/task_queue2.h"

namespace ostrel::media {

struct TaskQueue2::State {
  TaskScheduler* scheduler = nullptr;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::function<void()>> tasks;
  std::int64_t pending = 0;
  bool busy = false;    // a run_next handler is posted or running
  bool running = false; // a task body runs
  std::uint32_t limit = 0;
};

namespace {
thread_local const void* running_queue = nullptr;
}

TaskQueue2::TaskQueue2(TaskScheduler* scheduler, std::uint32_t limit)
    : scheduler_(scheduler), state_(std::make_shared<State>()) {
  state_->scheduler = scheduler;
  state_->limit = limit;
}

TaskQueue2::~TaskQueue2() {
  std::lock_guard lock(state_->mutex);
  state_->tasks.clear();
}

bool TaskQueue2::post(std::function<void()> task) {
  std::lock_guard lock(state_->mutex);
  if (state_->limit != 0 && state_->tasks.size() >= state_->limit) {
    return false;
  }
  ++state_->pending;
  state_->tasks.push_back(std::move(task));
  if (!state_->busy) {
    state_->busy = true;
    scheduler_->post([s = state_] { run_next(s); });
  }
  return true;
}

std::int64_t TaskQueue2::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending;
}

// Runs the oldest waiting task and hands the queue on; the bookkeeping is kept even when the task throws.
void TaskQueue2::run_next(const std::shared_ptr<State>& s) {
  std::function<void()> task;
  {
    std::lock_guard lock(s->mutex);
    if (s->running || s->tasks.empty()) {
      // A helping waiter runs the queue now; it posts a new handler when it is done.
      s->busy = false;
      s->idle.notify_all();
      return;
    }
    task = std::move(s->tasks.front());
    s->tasks.pop_front();
    s->running = true;
  }
  run_one(s, task);
  std::lock_guard lock(s->mutex);
  if (s->tasks.empty()) {
    s->busy = false;
  } else {
    s->scheduler->post([s] { run_next(s); });
  }
}

void TaskQueue2::run_one(const std::shared_ptr<State>& s, std::function<void()>& task) {
  const void* previous = running_queue;
  running_queue = s.get();
  TaskScheduler::run_guarded(task);
  task = nullptr;
  running_queue = previous;
  std::lock_guard lock(s->mutex);
  s->running = false;
  --s->pending;
  s->idle.notify_all();
}

void TaskQueue2::wait_idle() {
  const std::shared_ptr<State>& s = state_;
  const bool inside = running_queue == s.get();
  const bool on_worker = scheduler_->on_worker_thread();
  std::unique_lock lock(s->mutex);
  while (s->pending > (inside ? 1 : 0)) {
    if (on_worker && !inside && !s->running && !s->tasks.empty()) {
      // Help: run the oldest waiting task here instead of waiting for a worker that may be this thread.
      std::function<void()> task = std::move(s->tasks.front());
      s->tasks.pop_front();
      s->running = true;
      lock.unlock();
      run_one(s, task);
      lock.lock();
      if (!s->tasks.empty() && !s->busy) {
        s->busy = true;
        s->scheduler->post([s] { run_next(s); });
      }
      continue;
    }
    s->idle.wait(lock);
  }
}

} // namespace ostrel::media
