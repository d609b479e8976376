/*
 * Plays tasks by elapsed time: timeline callbacks start, complete and reset them, while advance
 * gives each active task its progress. Time moves only through advance, which does nothing unless
 * playing.
 */
#include "engine/action_component.h"

namespace ostrel::engine {

ActionComponent::ActionComponent() {
  timeline_.start_callbacks.emplace_back([](const std::shared_ptr<ActionTask>& task) { task->start(); });
  timeline_.complete_callbacks.emplace_back([](const std::shared_ptr<ActionTask>& task) { task->completed(); });
  timeline_.reset_callbacks.emplace_back([](const std::shared_ptr<ActionTask>& task) { task->reset(); });
}

void ActionComponent::add_task(std::shared_ptr<ActionTask> task, double start, double length) {
  timeline_.add(std::move(task), start, length);
}

void ActionComponent::play() {
  if (state_ == finished) {
    elapsed_ = 0.0;
    timeline_.rewind();
  }
  state_ = playing;
}

void ActionComponent::reset() {
  state_ = stopped;
  elapsed_ = 0.0;
  timeline_.rewind();
  // The rewind comes first because only pending entries are visited here.
  for (const auto& entry : timeline_.pending) {
    for (const auto& callback : timeline_.reset_callbacks) {
      callback(entry.item);
    }
  }
}

void ActionComponent::advance(double dt) {
  if (state_ != playing) {
    return;
  }
  const double step = play_speed_ * dt;
  elapsed_ += step;
  // Strictly greater: with a duration of 100, reaching 100 keeps playing and the next forward step
  // ends it.
  if (elapsed_ > duration_) {
    state_ = finished;
    // Without this the tasks would stop one tick short of their last key.
    for (const auto& entry : timeline_.active) {
      entry.item->update(1.0);
    }
    timeline_.complete_active();
    return;
  }
  timeline_.step(step);
  for (const auto& entry : timeline_.active) {
    // Start 200, length 400 and elapsed 300 give 0.25.
    entry.item->update((elapsed_ - entry.start) / entry.length);
  }
}

} // namespace ostrel::engine
