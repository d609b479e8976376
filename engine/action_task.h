#pragma once
// One piece of timed behaviour on an action's timeline.

#include <functional>
#include <string>

namespace ostrel::engine {

class ComponentService;

class ActionTask {
public:
  ActionTask() = default;
  virtual ~ActionTask() = default;

  // The task's window on the timeline has been entered.
  virtual void start() = 0;
  // The timeline has been rewound.
  virtual void reset() = 0;
  // The task's window has been left.
  virtual void completed() = 0;
  // Progress through the window: (elapsed - start) / length, not clamped.
  virtual void update(double progress) = 0;

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // The components of the animated object; null without a target getter.
  ComponentService* get_target() const { return target_getter_ ? target_getter_() : nullptr; }
  void set_target_getter(std::function<ComponentService*()> getter) { target_getter_ = std::move(getter); }

private:
  std::string name_;
  std::function<ComponentService*()> target_getter_;
};

} // namespace ostrel::engine
