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
  if (auto root = entry.root.lock()) {
    pose_from(root, entry.block.root);
  }
  for (std::size_t b = 0; b < entry.block.bones.size(); ++b) {
    pose_from(b < entry.bones.size() ? entry.bones[b].lock() : nullptr, entry.block.bones[b].pose);
  }
  entry.block.changed = false;
}

// Stores only on change, so that unchanged records are not written back every frame.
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
  if (i + ahead < records_.size()) {
    const auto& next = records_[i + ahead];
    __builtin_prefetch(next.graphics);
    __builtin_prefetch(next.meshes);
    __builtin_prefetch(next.mesh_data_seen);
    if (next.material_count != 0) {
      __builtin_prefetch(material_refs_[next.first_material].material);
    }
  }
}

ObjectRenderSystem::ObjectRenderSystem(std::function<Scene&()> scene_getter)
    : SubSystem(std::move(scene_getter), 200) {}

void ObjectRenderSystem::resolve(const PackList& packs) {
  const std::uint64_t generation = structure_generation();
  if (generation == resolved_generation_ && packs.data() == resolved_packs_ && packs.size() == resolved_count_) {
    if (lists_generation_ != draw_list_generation()) {
      copy_lists();
    }
    return;
  }
  records_.clear();
  records_.reserve(packs.size());
  list_owners_.clear();
  list_owners_.reserve(packs.size());
  std::vector<WorldTransformCache::Source> sources;
  sources.reserve(packs.size());
  // The pack holds the object and the object its components, so plain pointers do.
  for (const auto& object : packs) {
    records_.push_back(Record{object->find_component<GraphicsComponent>(), object->find_component<SkeletonComponent>(),
                              nullptr, nullptr, 0, 0});
    list_owners_.emplace_back(object->find_component<MaterialComponent>(), object->find_component<MeshComponent>());
    sources.push_back({object.get(), object->find_component<TranslationComponent>()});
  }
  transforms_.rebuild(sources, packs.data(), packs.size());
  copy_lists();
  resolved_generation_ = generation;
  resolved_packs_ = packs.data();
  resolved_count_ = packs.size();
}

void ObjectRenderSystem::copy_lists() {
  material_refs_.clear();
  for (std::size_t i = 0; i < records_.size(); ++i) {
    auto& record = records_[i];
    const auto [material, mesh] = list_owners_[i];
    record.first_material = static_cast<std::uint32_t>(material_refs_.size());
    record.material_count = 0;
    if (material != nullptr) {
      for (const auto& owner : material->materials()) {
        // An expired reference stays expired, so its pointer is never used.
        material_refs_.push_back(MaterialRef{owner, owner.lock().get()});
      }
      record.material_count = static_cast<std::uint32_t>(material->materials().size());
    }
    record.meshes = mesh != nullptr ? mesh->meshes().get() : nullptr;
    record.mesh_data_seen = record.meshes != nullptr ? record.meshes->data() : nullptr;
  }
  lists_generation_ = draw_list_generation();
}

void ObjectRenderSystem::update(PackList& packs) {
  if (packs.empty()) {
    return;
  }
  auto& renderer = current_renderer();
  static const MeshComponent::MeshList no_meshes;
  resolve(packs);
  // Nothing in the pushes changes transforms, so each object's world transform serves all its passes.
  transforms_.update();
  for (std::size_t i = 0; i < records_.size(); ++i) {
    prefetch_ahead(i);
    auto& record = records_[i];
    const auto* graphics = record.graphics;
    if (graphics == nullptr || graphics->is_visible() == 0) {
      continue;
    }

    const MaterialRef* materials = material_refs_.data() + record.first_material;
    const std::size_t material_count = record.material_count;
    const auto& meshes = record.meshes != nullptr ? *record.meshes : no_meshes;
    std::vector<SkeletonComponent::Entry>* entries = record.skeleton ? &record.skeleton->entries() : nullptr;
    const std::size_t entry_count = entries != nullptr ? entries->size() : 0;
    const auto& world = transforms_.world(i);
    remember(record.mesh_data_seen, meshes.data());

    std::size_t m = 0;
    std::size_t s = 0;
    std::size_t k = 0;
    while (m < material_count || s < entry_count || k < meshes.size()) {
      if (m < material_count) {
        // Main thread only: a material that has not expired stays alive through its push, so the
        // reference need not be locked (two atomic operations) for it.
        if (!materials[m].owner.expired()) {
          renderer.push_material(*materials[m].material);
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
        if (pick_log_ != nullptr) {
          pick_log_->push_back(packs[i]);
        }
        ++k;
      }
    }
  }
}

} // namespace ostrel::engine::render
