#pragma once
// The media manager's lists of what it drives: weak registries of players and streamers and owned schedulers
// of the audio objects. Creating threads add to `incoming`; everything else belongs to the pass.

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media/i_task_scheduler.h"
#include "media/task_scheduler.h"

namespace ostrel::media::manager {

// Entries made by creating threads, handed to the pass. Lock: `mutex_` guards `incoming_`.
template <typename Entry> class HandOver {
public:
  void add(Entry entry) {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(entry));
  }
  // Appends the entries made since the last pass, oldest first.
  void move_into(std::vector<Entry>& active) {
    std::lock_guard lock(mutex_);
    for (auto& e : incoming_) {
      active.push_back(std::move(e));
    }
    incoming_.clear();
  }

private:
  std::deque<Entry> incoming_;
  std::mutex mutex_;
};

// Weak references to registered objects, updated in order of registration. T has update() and needs_update().
template <typename T> class ObjectRegistry {
public:
  void add(const std::shared_ptr<T>& object) { incoming_.add(object); }
  // One pass: an object gone before its first pass is dropped without an update. Returns the number of objects
  // that need further passes (a stopped one waits for its play to wake the manager).
  std::size_t update_all() {
    incoming_.move_into(active_);
    std::size_t busy = 0;
    for (auto& weak : active_) {
      if (auto object = weak.lock()) {
        TaskScheduler::run_guarded([&] { object->update(); });
        busy += object->needs_update() ? 1 : 0;
      } else {
        has_expired_ = true;
      }
    }
    if (has_expired_) {
      std::erase_if(active_, [](const std::weak_ptr<T>& w) { return w.expired(); });
      has_expired_ = false;
    }
    return busy;
  }
  std::size_t size() const { return active_.size(); }
  void clear() { active_.clear(); }

private:
  std::vector<std::weak_ptr<T>> active_;
  HandOver<std::weak_ptr<T>> incoming_;
  bool has_expired_ = false;
};

// Owned schedulers, asked in order of creation; one whose object is gone is destroyed in the pass that finds it.
class SchedulerList {
public:
  void add(std::unique_ptr<ITaskScheduler> scheduler) { incoming_.add(std::move(scheduler)); }
  // Returns the number of schedulers left.
  std::size_t schedule_all() {
    incoming_.move_into(active_);
    for (auto& s : active_) {
      TaskScheduler::run_guarded([&] { s->schedule_tasks(); });
      has_expired_ = has_expired_ || s->is_expired();
    }
    if (has_expired_) {
      std::erase_if(active_, [](const std::unique_ptr<ITaskScheduler>& s) { return s->is_expired(); });
      has_expired_ = false;
    }
    return active_.size();
  }
  void clear() {
    std::vector<std::unique_ptr<ITaskScheduler>> rest;
    incoming_.move_into(rest);
    active_.clear();
  }

private:
  std::vector<std::unique_ptr<ITaskScheduler>> active_;
  HandOver<std::unique_ptr<ITaskScheduler>> incoming_;
  bool has_expired_ = false;
};

} // namespace ostrel::media::manager
