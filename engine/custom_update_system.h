#pragma once
// Runs the custom components of the scene: init after each pack build, update every tick.

#include "engine/custom_component.h"
#include "engine/sub_system.h"
#include "engine/system.h"

namespace ostrel::engine {

class CustomUpdateSystem : public System, public SubSystem<PackTuple, CustomComponent> {
public:
  explicit CustomUpdateSystem(Scene& scene);

protected:
  void update(PackList& packs) override;
  void on_rebuild(PackList& packs) override;
};

} // namespace ostrel::engine
