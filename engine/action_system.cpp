/*
 * Runs actions and sequences as two time systems that reach the scene through one getter, with
 * actions ahead of sequences in each pass.
 */
#include "engine/action_system.h"

namespace ostrel::engine {

// The getter captures the scene by reference, so the scene must outlive this object.
ActionSystem::Systems::Systems(Scene& scene)
    : scene_getter([&scene]() -> Scene& { return scene; }),
      actions(std::make_unique<action::TimeSystem<ActionComponent>>(scene_getter)),
      sequences(std::make_unique<action::TimeSystem<ActionSeqComponent>>(scene_getter)) {}

ActionSystem::Systems::~Systems() {
  sequences.reset();
  actions.reset();
}

ActionSystem::ActionSystem(Scene& scene) : systems_(std::make_unique<Systems>(scene)) {}

ActionSystem::~ActionSystem() = default;

void ActionSystem::init() {
  systems_->actions->init();
  systems_->sequences->init();
}

void ActionSystem::refresh() {
  systems_->actions->refresh();
  systems_->sequences->refresh();
}

void ActionSystem::update() {
  systems_->actions->update();
  systems_->sequences->update();
}

} // namespace ostrel::engine
