/*
 * Hands the light packs and the world transform cache kept between updates to the shared transform
 * sync; without packs, the renderer is not accessed.
 */
#include "engine/light_sync_system.h"

#include "engine/renderer_access.h"
#include "engine/transform_sync.h"

namespace ostrel::engine::render {

LightSyncSystem::LightSyncSystem(std::function<Scene&()> scene_getter) : SubSystem(std::move(scene_getter), 500) {}

void LightSyncSystem::update(PackList& packs) {
  if (!packs.empty()) {
    sync_transforms(current_renderer().light_service(), packs, worlds_);
  }
}

} // namespace ostrel::engine::render
