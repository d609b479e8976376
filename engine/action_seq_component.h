#pragma once
// A sequence of actions: each is set playing when the sequence's timeline reaches it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/action_component.h"
#include "engine/component.h"
#include "engine/timeline.h"

namespace ostrel::engine {

class ActionSeqComponent final : public IComponent {
public:
  using Entry = Timeline<ActionComponent>::Entry;

  ActionSeqComponent();
  ActionSeqComponent(const ActionSeqComponent&) = default;

  std::shared_ptr<IComponent> clone() const override { return std::make_shared<ActionSeqComponent>(*this); }

  void add_action(std::shared_ptr<ActionComponent> action, double start, double length);
  std::vector<Entry> get_actions() const { return timeline_.entries(); }
  // The sequence's length: the end of its timeline.
  double get_duration() const { return timeline_.end; }
  const std::string& get_name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  std::int32_t get_state() const { return state_; }
  // Sets the state (0 stopped, 1 playing, 3 finished); nothing in the engine starts a sequence.
  void set_state(std::int32_t state) { state_ = state; }

  // Moves the sequence on by `dt` milliseconds; finished once its timeline's end has passed.
  void advance(double dt);

private:
  Timeline<ActionComponent> timeline_;
  std::int32_t state_ = ActionComponent::stopped;
  double elapsed_ = 0.0;
  std::string name_ = "Default Action Seq";
};

} // namespace ostrel::engine
