#pragma once
// A timed action: tasks on a timeline, advanced while playing until the duration has passed.
//
// Thread rules: main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/action_task.h"
#include "engine/comp_service_handle.h"
#include "engine/component.h"
#include "engine/timeline.h"

namespace ostrel::engine {

class ActionComponent final : public IComponent, public CompServiceHandle {
public:
  enum State : std::int32_t { stopped = 0, playing = 1, finished = 3 };
  using Entry = Timeline<ActionTask>::Entry;

  ActionComponent();
  ActionComponent(const ActionComponent&) = default;

  std::shared_ptr<IComponent> clone() const override { return std::make_shared<ActionComponent>(*this); }

  // Places `task` at `start` for `length` milliseconds; the duration is not changed.
  void add_task(std::shared_ptr<ActionTask> task, double start, double length);
  // Active entries, then pending ones.
  std::vector<Entry> get_tasks() const { return timeline_.entries(); }

  double get_duration() const { return duration_; }
  void set_duration(double duration) { duration_ = duration; }
  double get_play_speed() const { return play_speed_; }
  void set_play_speed(double speed) { play_speed_ = speed; }
  const std::string& get_name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  std::int32_t get_state() const { return state_; }
  double get_elapsed() const { return elapsed_; }
  const Timeline<ActionTask>& timeline() const { return timeline_; }

  // Playing from any state; a finished action is rewound first.
  void play();
  // Stopped and rewound; every task is told.
  void reset();
  // Moves the action on by `dt` milliseconds times the play speed. When the duration passes, the
  // active tasks get a last update at progress 1 and are completed.
  void advance(double dt);

private:
  Timeline<ActionTask> timeline_;
  std::int32_t state_ = stopped;
  double duration_ = 0.0;
  double elapsed_ = 0.0;
  double play_speed_ = 1.0;
  std::string name_;
};

} // namespace ostrel::engine
