/*
 * Holds materials in a map under a running number and picks names that are free when letter case
 * is ignored. Creating a material takes an id, settles the name and then stores the object under
 * the next key. Ids and keys share one counter, so a creation uses up two numbers and an id is not
 * the key of its material. Callers of create_material get a weak pointer, so the registry's
 * reference is what keeps a material alive until someone locks it.
 */
#include "backend/graph/material_manager.h"

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "backend/device/log_throw.h"

namespace ostrel::backend {

namespace {

// With the bare name, at most 256 materials can share one base name.
constexpr int max_name_suffix = 255;

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower accepts only unsigned char values and EOF, so a negative char must be converted
    // first.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

} // namespace

struct MaterialManager::Impl {
  using Callback = std::function<void(std::shared_ptr<Material>&)>;

  // The default material takes id 1 and is stored under key 2; the next one created gets id 3 and
  // key 4.
  Impl() { add(std::make_shared<Material>("default", "default_material", ++counter)); }

  // Destroyed in reverse: on_removed, on_created, then the map.
  std::map<std::int32_t, std::shared_ptr<Material>> materials;
  std::int32_t counter = 0;
  std::vector<Callback> on_created;
  std::vector<Callback> on_removed;

  // Registers `material` under the next key and announces it.
  void add(std::shared_ptr<Material> material) {
    // The counter only grows until clear empties the map, so keys ascend in creation order, which
    // the listing methods rely on.
    auto& entry = materials[++counter];
    entry = std::move(material);
    for (const auto& callback : on_created) {
      callback(entry);
    }
  }

  bool is_free(std::string_view name) const {
    for (const auto& [key, material] : materials) {
      if (same_ignoring_case(material->name, name)) {
        return false;
      }
    }
    return true;
  }

  // Tries suffixes in ascending order and keeps the requested letter case: with "Steel" and
  // "steel_1" taken, "STEEL" becomes "STEEL_2".
  std::string unique_name(std::string_view name) const {
    if (is_free(name)) {
      return std::string(name);
    }
    for (int i = 1; i <= max_name_suffix; ++i) {
      auto candidate = fmt::format("{}_{}", name, i);
      if (is_free(candidate)) {
        return candidate;
      }
    }
    log_throw<std::runtime_error>(fmt::format("Too many Duplicate Material Name {} ", name));
  }

  void clear() {
    for (auto& [key, material] : materials) {
      for (const auto& callback : on_removed) {
        callback(material);
      }
    }
    materials.clear();
    // Numbers may be reused only because the map is now empty; otherwise add would overwrite
    // entries under their old keys.
    counter = 0;
  }
};

MaterialManager::MaterialManager() : impl(std::make_unique<Impl>()) {}

// Defaulted here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
MaterialManager::~MaterialManager() = default;

std::weak_ptr<Material> MaterialManager::create_material(const std::string& type, const std::string& name) {
  // The id is taken before the name is checked, so a refused name still uses up an id.
  const std::int32_t id = ++impl->counter;
  auto material = std::make_shared<Material>(type, impl->unique_name(name), id);
  // Must be taken before the move below empties the shared pointer.
  std::weak_ptr<Material> result = material;
  impl->add(std::move(material));
  return result;
}

bool MaterialManager::rename_material(Material& material, std::string_view new_name) {
  // The old name is still registered during the search, so renaming "Rock" to "rock" gives
  // "rock_1" if that is free. If the search throws, the old name stays.
  material.name = impl->unique_name(new_name);
  return true;
}

std::optional<std::shared_ptr<Material>> MaterialManager::find_material(const std::string& name) const {
  for (const auto& [key, material] : impl->materials) {
    if (material->name == name) {
      return material;
    }
  }
  return std::nullopt;
}

std::vector<std::string> MaterialManager::list_materials() const {
  std::vector<std::string> names;
  names.reserve(impl->materials.size());
  for (const auto& [key, material] : impl->materials) {
    names.push_back(material->name);
  }
  return names;
}

std::vector<std::weak_ptr<Material>> MaterialManager::materials() const {
  std::vector<std::weak_ptr<Material>> all;
  all.reserve(impl->materials.size());
  for (const auto& [key, material] : impl->materials) {
    all.emplace_back(material);
  }
  return all;
}

// Matches by address. After a successful call the reference dangles unless someone else still
// holds the material by shared pointer.
bool MaterialManager::remove_material(const Material& material) {
  for (auto it = impl->materials.begin(); it != impl->materials.end(); ++it) {
    if (it->second.get() == &material) {
      for (const auto& callback : impl->on_removed) {
        callback(it->second);
      }
      impl->materials.erase(it);
      return true;
    }
  }
  return false;
}

void MaterialManager::clear() { impl->clear(); }

std::shared_ptr<Material> create_metallic_material(MaterialManager& manager, const std::string& name) {
  // The locked pointer keeps the material alive for the caller even if the registry drops it
  // later.
  auto material = manager.create_material("default", name).lock();
  if (!material) {
    log_throw<std::runtime_error>("Cannot Create Metallic Substance");
  }
  material::set_ambient(material->properties, {0.1f, 0.1f, 0.1f, 1.0f});
  material::set_diffuse(material->properties, {1.0f, 0.0f, 0.0f, 1.0f});
  material::set_specular(material->properties, {1.0f, 1.0f, 1.0f, 1.0f});
  material::set_shineness(material->properties, 32.0f);
  return material;
}

} // namespace ostrel::backend
