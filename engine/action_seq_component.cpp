/*
 * Starts actions from its timeline's callbacks; advance moves the sequence's own time and does not
 * advance the actions.
 */
#include "engine/action_seq_component.h"

namespace ostrel::engine {

ActionSeqComponent::ActionSeqComponent() {
  timeline_.start_callbacks.emplace_back([](const std::shared_ptr<ActionComponent>& action) { action->play(); });
  timeline_.reset_callbacks.emplace_back([](const std::shared_ptr<ActionComponent>& action) { action->reset(); });
}

void ActionSeqComponent::add_action(std::shared_ptr<ActionComponent> action, double start, double length) {
  timeline_.add(std::move(action), start, length);
}

void ActionSeqComponent::advance(double dt) {
  if (state_ != ActionComponent::playing) {
    return;
  }
  elapsed_ += dt;
  timeline_.step(dt);
  // Tested after the step, so the last tick still moves the timeline. Landing exactly on the end
  // keeps it playing.
  if (elapsed_ > timeline_.end) {
    state_ = ActionComponent::finished;
  }
}

} // namespace ostrel::engine
