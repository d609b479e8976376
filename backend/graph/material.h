#pragma once
// A material of the renderer's material registry: its template type, its
// name and id within the registry, and its property list.

#include <cstdint>
#include <string>

#include "backend/graph/material_properties.h"

namespace ostrel::backend {

// Made by the registry (MaterialManager) and held by shared pointer; the
// scene's material components hold it weakly. Move-only, as its properties are.
struct Material {
  Material() = default;
  Material(const std::string& type_, const std::string& name_, std::int32_t id_) : type(type_), name(name_), id(id_) {}

  const std::string& get_name() const { return name; }
  const std::string& get_type() const { return type; }

  material::MetaDataList properties;
  // The template the material was made from; the renderer groups its draw commands by it.
  std::string type;
  // Unique within its registry, compared without regard to letter case.
  std::string name;
  // Restarts after the registry is cleared, so it is not unique over time.
  std::int32_t id = 0;
};

} // namespace ostrel::backend
