#pragma once
// Keeps the renderer's light records at their objects' world transforms.

#include "engine/light_component.h"
#include "engine/sub_system.h"
#include "engine/translation_component.h"
#include "engine/world_transform_cache.h"

namespace ostrel::engine::render {

class LightSyncSystem : public SubSystem<PackTuple, LightComponent, TranslationComponent> {
public:
  // Refilled every 500 ms.
  explicit LightSyncSystem(std::function<Scene&()> scene_getter);

protected:
  void update(PackList& packs) override;

private:
  WorldTransformCache worlds_;
};

} // namespace ostrel::engine::render
