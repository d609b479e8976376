#pragma once
// Items placed on a time axis, each with a start and a length; a step moves the items whose
// window holds the timeline's time into the active list and the others back to pending.
//
// Thread rules: main thread only.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace ostrel::engine {

template <class T> class Timeline {
public:
  using Callback = std::function<void(const std::shared_ptr<T>&)>;
  struct Entry {
    double length = 0.0;
    double start = 0.0;
    std::shared_ptr<T> item;
  };

  // Places `item`; pending stays sorted by start, equal starts in insertion order.
  void add(std::shared_ptr<T> item, double start, double length) {
    end = std::max(end, start + length);
    insert_pending(Entry{length, start, std::move(item)});
  }

  // Active entries in order, then pending ones.
  std::vector<Entry> entries() const {
    std::vector<Entry> all(active.begin(), active.end());
    all.insert(all.end(), pending.begin(), pending.end());
    return all;
  }

  // Starts the entries active at the current time and completes those no longer active, then
  // advances the time by `dt`.
  void step(double dt) {
    const double now = time;
    // Pending is sorted by start, so only its prefix with start < now can have begun.
    auto started = take_if(
        pending, [now](const Entry& e) { return e.start < now && now <= e.start + e.length; },
        [now](const Entry& e) { return e.start < now; });
    for (const auto& entry : started) {
      for (const auto& callback : start_callbacks) {
        callback(entry.item);
      }
    }
    active.insert(active.end(), started.begin(), started.end());
    auto finished = take_if(
        active, [now](const Entry& e) { return !(e.start < now && now <= e.start + e.length); },
        [](const Entry&) { return true; });
    for (const auto& entry : finished) {
      for (const auto& callback : complete_callbacks) {
        callback(entry.item);
      }
    }
    for (auto& entry : finished) {
      insert_pending(std::move(entry));
    }
    time = now + dt;
  }

  // Time back to 0; every active entry returns to pending (no callbacks).
  void rewind() {
    time = 0.0;
    for (auto& entry : active) {
      insert_pending(std::move(entry));
    }
    active.clear();
  }

  // Completes every active entry and returns it to pending.
  void complete_active() {
    auto finished = std::move(active);
    active.clear();
    for (const auto& entry : finished) {
      for (const auto& callback : complete_callbacks) {
        callback(entry.item);
      }
    }
    for (auto& entry : finished) {
      insert_pending(std::move(entry));
    }
  }

  std::vector<Callback> start_callbacks;
  std::vector<Callback> reset_callbacks;
  std::vector<Callback> complete_callbacks;
  std::vector<Entry> pending;
  std::vector<Entry> active;
  double end = 0.0;
  double time = 0.0;

private:
  void insert_pending(Entry entry) {
    auto at = std::upper_bound(pending.begin(), pending.end(), entry.start,
                               [](double start, const Entry& e) { return start < e.start; });
    pending.insert(at, std::move(entry));
  }

  // Removes the entries matching `pred` (in order) from the prefix where `in_range` holds,
  // keeping the others in order; allocates only when something matches.
  template <class Pred, class Range>
  static std::vector<Entry> take_if(std::vector<Entry>& list, Pred pred, Range in_range) {
    std::vector<Entry> taken;
    auto out = list.begin();
    auto it = list.begin();
    for (; it != list.end() && in_range(*it); ++it) {
      if (pred(*it)) {
        taken.push_back(std::move(*it));
      } else {
        if (out != it) {
          *out = std::move(*it);
        }
        ++out;
      }
    }
    if (taken.empty()) {
      return taken;
    }
    out = std::move(it, list.end(), out);
    list.erase(out, list.end());
    return taken;
  }
};

} // namespace ostrel::engine
