#pragma once
// Copies an object's world transform into the renderer record of its camera, screen or light.

#include <cstdint>

#include "backend/graph/obj_service.h"
#include "engine/translation_component.h"

namespace ostrel::engine::render {

// Skips packs whose record is gone or whose transform cannot be decomposed.
template <class Record, class Packs> void sync_transforms(backend::IObjService<Record>& service, Packs& packs) {
  for (auto& [component, transform] : packs) {
    if (!component || !transform) {
      continue;
    }
    auto record = service.get(component->get_handle());
    if (!record) {
      continue;
    }
    auto world = transform->world_transform();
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
