#pragma once
// Keeps the renderer's screen records at their objects' world transforms.

#include "engine/screen_component.h"
#include "engine/sub_system.h"
#include "engine/translation_component.h"
#include "engine/world_transform_cache.h"

namespace ostrel::engine::render {

class ScreenSyncSystem : public SubSystem<PackTuple, ScreenComponent, TranslationComponent> {
public:
  // Refilled every 500 ms.
  explicit ScreenSyncSystem(std::function<Scene&()> scene_getter);

protected:
  void update(PackList& packs) override;

private:
  WorldTransformCache worlds_;
};

} // namespace ostrel::engine::render
