#pragma once
// Copies an object's world transform into the renderer record of its camera, screen or light.

#include <cstdint>
#include <vector>

#include "backend/graph/obj_service.h"
#include "engine/game_object.h"
#include "engine/translation_component.h"
#include "engine/world_transform_cache.h"

namespace ostrel::engine::render {

// Skips packs whose record is gone or whose transform cannot be decomposed. `worlds` keeps the
// world transforms of `packs` from frame to frame.
template <class Record, class Packs>
void sync_transforms(backend::IObjService<Record>& service, const Packs& packs, WorldTransformCache& worlds) {
  if (!worlds.built_for(packs.data(), packs.size())) {
    std::vector<WorldTransformCache::Source> sources;
    sources.reserve(packs.size());
    for (const auto& [component, transform] : packs) {
      // A transform's parent is that of the object carrying it.
      auto owner = transform ? transform->get_owner().lock() : nullptr;
      sources.push_back({owner.get(), transform.get()});
    }
    worlds.rebuild(sources, packs.data(), packs.size());
  }
  worlds.update();
  for (std::size_t i = 0; i < packs.size(); ++i) {
    const auto& [component, transform] = packs[i];
    if (!component || !transform) {
      continue;
    }
    auto record = service.get(component->get_handle());
    if (!record) {
      continue;
    }
    const auto& world = worlds.world(i);
    if (!world) {
      continue;
    }
    Record& target = record->get();
    target.position = world->translation;
    target.scale = world->scale;
    target.rotation = world->orientation;
  }
}

} // namespace ostrel::engine::render
