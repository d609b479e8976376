/*
 * Each update passes the cached packs and a transform cache that outlives the tick to
 * sync_transforms, and leaves the renderer alone when there are no packs.
 */
#include "engine/screen_sync_system.h"

#include "engine/renderer_access.h"
#include "engine/transform_sync.h"

namespace ostrel::engine::render {

ScreenSyncSystem::ScreenSyncSystem(std::function<Scene&()> scene_getter) : SubSystem(std::move(scene_getter), 500) {}

void ScreenSyncSystem::update(PackList& packs) {
  if (!packs.empty()) {
    sync_transforms(current_renderer().screen_service(), packs, worlds_);
  }
}

} // namespace ostrel::engine::render
