#pragma once
// Pushes every visible drawn object's materials, instances, skeletons and meshes to the renderer.
//
// Thread rules: main thread only. The pushes rely on it: a material reference that has not expired
// cannot lose its material before its push.

#include <cstdint>
#include <memory>
#include <utility>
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

  // While set, every mesh push appends its object to `log`, so that a pick answer (the position
  // of a mesh among the frame's mesh pushes) can be turned back into the object that pushed it.
  void set_pick_log(std::vector<std::weak_ptr<IGameObject>>* log) { pick_log_ = log; }

protected:
  void update(PackList& packs) override;

private:
  // What one pack's object pushes, as look-ups and its lists would give it, kept in one flat table
  // that each tick reads front to back.
  struct Record {
    const GraphicsComponent* graphics;
    SkeletonComponent* skeleton;
    // The mesh component's list (null without one); its contents are read each tick, since
    // clones share it.
    const MeshComponent::MeshList* meshes;
    // Where that list's elements were last seen; only ever prefetched, so an address gone stale
    // since costs nothing but the prefetch.
    const void* mesh_data_seen;
    // The object's materials in material_refs_.
    std::uint32_t first_material;
    std::uint32_t material_count;
  };
  // A copy of one material reference, with what it pointed to when copied: while the reference
  // has not expired, that is still the material.
  struct MaterialRef {
    std::weak_ptr<backend::Material> owner;
    const backend::Material* material;
  };
  // Look-ups give the same answers until an object or component is added or removed somewhere,
  // so they are repeated only then; the lists are copied again when draw_list_generation moves.
  void resolve(const PackList& packs);
  void copy_lists();
  void prefetch_ahead(std::size_t i) const;

  std::vector<Record> records_;
  std::vector<MaterialRef> material_refs_;
  // The material and mesh component of each record, by the same index, for copy_lists only.
  std::vector<std::pair<const MaterialComponent*, const MeshComponent*>> list_owners_;
  // The world transform of each resolved object, by the same index.
  WorldTransformCache transforms_;
  const Pack* resolved_packs_ = nullptr;
  std::size_t resolved_count_ = 0;
  std::uint64_t resolved_generation_ = 0;
  std::uint64_t lists_generation_ = 0;
  std::vector<std::weak_ptr<IGameObject>>* pick_log_ = nullptr;
};

} // namespace ostrel::engine::render
