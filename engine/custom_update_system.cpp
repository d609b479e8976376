/*
 * Forwards each tick and each pack rebuild to the scene's custom components, calling them one
 * after another in pack order.
 */
#include "engine/custom_update_system.h"

namespace ostrel::engine {

CustomUpdateSystem::CustomUpdateSystem(Scene& scene)
    : SubSystem([&scene]() -> Scene& { return scene; }, std::nullopt) {}

void CustomUpdateSystem::update(PackList& packs) {
  for (auto& [component] : packs) {
    component->update();
  }
}

void CustomUpdateSystem::on_rebuild(PackList& packs) {
  for (auto& [component] : packs) {
    component->init();
  }
}

} // namespace ostrel::engine
