#include "engine/object_render_system.h"

#include "engine/logger.h"
#include "engine/renderer_access.h"
#include "engine/skeleton_component.h"
#include "engine/structure_generation.h"

namespace ostrel::engine::render {

namespace {

backend::Pose pose_of(const WorldTransform& world) {
  return backend::Pose{world.translation, world.scale, world.orientation};
}

// Writes `object`'s world transform into `pose`; a missing transform is logged and skipped.
void pose_from(const std::shared_ptr<IGameObject>& object, backend::Pose& pose) {
  auto transform = object ? object->get_component<TranslationComponent>() : nullptr;
  if (!transform) {
    get_logger()->error("bone has no translation component");
    return;
  }
  auto world = transform->world_transform();
  if (!world) {
    get_logger()->warn("bone has no world SRT");
    return;
  }
  pose = pose_of(*world);
}

void update_bones(SkeletonComponent::Entry& entry) {
  if (entry.root) {
    pose_from(entry.root, entry.block.root);
  }
  for (std::size_t b = 0; b < entry.block.bones.size(); ++b) {
    pose_from(b < entry.bones.size() ? entry.bones[b] : nullptr, entry.block.bones[b].pose);
  }
  entry.block.changed = false;
}

// Stores only on change, so that unchanged entries are not written back every frame.
void remember(const void*& seen, const void* now) {
  if (seen != now) {
    seen = now;
  }
}

} // namespace

void ObjectRenderSystem::prefetch_ahead(std::size_t i) const {
  // The components of consecutive objects lie apart in memory; asking for them a few objects
  // ahead hides most of the wait. Only prefetches: a load here would hold up the loop.
  constexpr std::size_t ahead = 16;
  if (i + ahead < resolved_.size()) {
    const auto& next = resolved_[i + ahead];
    __builtin_prefetch(next.graphics);
    __builtin_prefetch(next.material);
    __builtin_prefetch(next.mesh);
    __builtin_prefetch(next.materials_seen);
    __builtin_prefetch(next.mesh_list_seen);
  }
}

ObjectRenderSystem::ObjectRenderSystem(std::function<Scene&()> scene_getter)
    : SubSystem(std::move(scene_getter), 200) {}

std::vector<ObjectRenderSystem::Resolved>& ObjectRenderSystem::resolve(const PackList& packs) {
  const std::uint64_t generation = structure_generation();
  if (generation == resolved_generation_ && packs.data() == resolved_packs_ && packs.size() == resolved_count_) {
    return resolved_;
  }
  resolved_.clear();
  resolved_.reserve(packs.size());
  std::vector<WorldTransformCache::Source> sources;
  sources.reserve(packs.size());
  // The pack holds the object and the object its components, so plain pointers do.
  for (const auto& object : packs) {
    Resolved entry{object.get(),
                   object->find_component<GraphicsComponent>(),
                   object->find_component<MaterialComponent>(),
                   object->find_component<MeshComponent>(),
                   object->find_component<SkeletonComponent>(),
                   nullptr,
                   nullptr};
    if (entry.material != nullptr) {
      entry.materials_seen = entry.material->materials().data();
    }
    if (entry.mesh != nullptr && entry.mesh->meshes()) {
      entry.mesh_list_seen = entry.mesh->meshes().get();
    }
    resolved_.push_back(entry);
    sources.push_back({object.get(), object->find_component<TranslationComponent>()});
  }
  transforms_.rebuild(sources, packs.data(), packs.size());
  resolved_generation_ = generation;
  resolved_packs_ = packs.data();
  resolved_count_ = packs.size();
  return resolved_;
}

void ObjectRenderSystem::update(PackList& packs) {
  if (packs.empty()) {
    return;
  }
  auto& renderer = current_renderer();
  static const std::vector<std::weak_ptr<backend::Material>> no_materials;
  static const MeshComponent::MeshList no_meshes;
  auto& resolved = resolve(packs);
  // Nothing in the pushes changes transforms, so each object's world transform serves all its passes.
  transforms_.update();
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    prefetch_ahead(i);
    auto& seen = resolved[i];
    const auto* graphics = seen.graphics;
    const auto* material = seen.material;
    const auto* mesh = seen.mesh;
    auto* skeleton = seen.skeleton;
    if (graphics == nullptr || graphics->is_visible() == 0) {
      continue;
    }

    const auto& materials = material ? material->materials() : no_materials;
    const auto& meshes = mesh && mesh->meshes() ? *mesh->meshes() : no_meshes;
    std::vector<SkeletonComponent::Entry>* entries = skeleton ? &skeleton->entries() : nullptr;
    const std::size_t entry_count = entries != nullptr ? entries->size() : 0;
    const auto& world = transforms_.world(i);
    remember(seen.materials_seen, materials.data());
    remember(seen.mesh_list_seen, mesh != nullptr ? mesh->meshes().get() : nullptr);

    std::size_t m = 0;
    std::size_t s = 0;
    std::size_t k = 0;
    while (m < materials.size() || s < entry_count || k < meshes.size()) {
      if (m < materials.size()) {
        if (auto locked = materials[m].lock()) {
          renderer.push_material(*locked);
        }
        ++m;
      }
      if (world) {
        renderer.push_instance(backend::Instance{world->translation, world->scale, world->orientation});
      }
      if (s < entry_count) {
        auto& entry = (*entries)[s];
        update_bones(entry);
        renderer.set_skeleton(entry.block);
        ++s;
      }
      if (k < meshes.size()) {
        renderer.push_mesh(meshes[k]);
        ++k;
      }
    }
  }
}

} // namespace ostrel::engine::render
