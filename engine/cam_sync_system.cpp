/*
 * Hands the camera packs and the renderer's camera service to sync_transforms, and does not ask
 * for the renderer without packs.
 */
#include "engine/cam_sync_system.h"

#include "engine/renderer_access.h"
#include "engine/transform_sync.h"

namespace ostrel::engine::render {

CamSyncSystem::CamSyncSystem(std::function<Scene&()> scene_getter) : SubSystem(std::move(scene_getter), 500) {}

void CamSyncSystem::update(PackList& packs) {
  if (!packs.empty()) {
    sync_transforms(current_renderer().camera_service(), packs, worlds_);
  }
}

} // namespace ostrel::engine::render
