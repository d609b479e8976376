#pragma once
// The last system of each tick: advances the scene's actions, then its sequences.

#include <memory>

#include "engine/action_component.h"
#include "engine/action_seq_component.h"
#include "engine/system.h"
#include "engine/time_system.h"

namespace ostrel::engine {

class ActionSystem : public System {
public:
  explicit ActionSystem(Scene& scene);
  ~ActionSystem() override;

  // Collects the action packs, then the sequence packs.
  void init();
  // Collects both again from the scene, actions first.
  void refresh();
  // Advances the actions, then the sequences.
  void update();

private:
  struct Systems {
    explicit Systems(Scene& scene);
    ~Systems();
    std::function<Scene&()> scene_getter;
    std::unique_ptr<action::TimeSystem<ActionComponent>> actions;
    std::unique_ptr<action::TimeSystem<ActionSeqComponent>> sequences;
  };
  std::unique_ptr<Systems> systems_;
};

} // namespace ostrel::engine
