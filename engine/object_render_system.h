#pragma once
// Pushes every visible drawn object's materials, instances, skeletons and meshes to the renderer.

#include <cstdint>
#include <vector>

#include "engine/graphics_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/sub_system.h"
#include "engine/translation_component.h"
#include "engine/world_transform_cache.h"

namespace ostrel::engine {
class SkeletonComponent;
}

namespace ostrel::engine::render {

class ObjectRenderSystem
    : public SubSystem<PackObj, GraphicsComponent, MaterialComponent, MeshComponent, TranslationComponent> {
public:
  // Refilled every 200 ms.
  explicit ObjectRenderSystem(std::function<Scene&()> scene_getter);

protected:
  void update(PackList& packs) override;

private:
  // The components of one pack's object, as a look-up would find them.
  struct Resolved {
    const IGameObject* object;
    const GraphicsComponent* graphics;
    const MaterialComponent* material;
    const MeshComponent* mesh;
    SkeletonComponent* skeleton;
    // Where the material and mesh lists were last seen; only ever prefetched, so an address gone
    // stale since costs nothing but the prefetch.
    const void* materials_seen = nullptr;
    const void* mesh_list_seen = nullptr;
  };
  // Look-ups give the same answers until an object or component is added or removed somewhere,
  // so they are repeated only then.
  std::vector<Resolved>& resolve(const PackList& packs);
  void prefetch_ahead(std::size_t i) const;

  std::vector<Resolved> resolved_;
  // The world transform of each resolved object, by the same index.
  WorldTransformCache transforms_;
  const Pack* resolved_packs_ = nullptr;
  std::size_t resolved_count_ = 0;
  std::uint64_t resolved_generation_ = 0;
};

} // namespace ostrel::engine::render
