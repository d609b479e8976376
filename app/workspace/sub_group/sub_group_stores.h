#pragma once
// The numbering of everything a sub-group file carries: one store per kind,
// handing out indices 0, 1, 2, ... in the order distinct items arrive, and
// the set of six stores that one export or import fills.
//
// Thread rules: none; used on the caller's thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/workspace/store/dev_obj_store.h"
#include "app/workspace/store/store_packs.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/material.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "engine/game_object.h"

namespace ostrel::engine::sub_group {

using CompStorePack = kelvo::CompStorePack;

namespace inc {
// Index generator: 0, then one more for every item added.
struct Incrementer {
  std::uint32_t next() { return value++; }
  std::uint32_t value = 0;
};
} // namespace inc

// Items under indices; an item whose identity is already present is not added again.
// Derives from the workspace store interface so that the block-table writers serve both.
template <typename T> class UniqueIndexStore : public kelvo::IDevObjStore<T> {
public:
  void add(const T& item) override {
    if (!find(item)) {
      append(item);
    }
  }
  // Adds without comparing identities: the placeholder of an entry that could
  // not be read keeps the later indices in step with the file.
  std::uint32_t append(const T& item) {
    const std::uint32_t index = counter.next();
    items.emplace(index, item);
    return index;
  }
  std::optional<std::uint32_t> find(const T& item) override {
    const std::uint64_t id = this->unique_id(item);
    for (const auto& [index, stored] : items) {
      if (this->unique_id(stored) == id) {
        return index;
      }
    }
    return std::nullopt;
  }
  // Throws std::out_of_range "invalid map<K, T> key" for an index without item.
  const T& at(std::uint32_t index) const {
    const auto found = items.find(index);
    if (found == items.end()) {
      throw std::out_of_range("invalid map<K, T> key");
    }
    return found->second;
  }
  T get(std::uint32_t index) override { return at(index); }
  std::uint32_t size() override { return static_cast<std::uint32_t>(items.size()); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(items.size()); }
  std::vector<T> get_all() override { return std::as_const(*this).get_all(); }
  std::vector<T> get_all() const override {
    std::vector<T> all;
    all.reserve(items.size());
    for (const auto& entry : items) {
      all.push_back(entry.second);
    }
    return all;
  }
  void clear() override {
    items.clear();
    counter = {};
  }

protected:
  std::map<std::uint32_t, T> items;
  inc::Incrementer counter;
};

// Identity: the id of the device mesh the wrapper holds.
class MeshStore : public UniqueIndexStore<std::shared_ptr<backend::MeshWrapper>> {
public:
  std::uint64_t unique_id(const std::shared_ptr<backend::MeshWrapper>& mesh) const override;
};

// Identity: the texture's device id.
class TextureStore : public UniqueIndexStore<std::shared_ptr<backend::Texture>> {
public:
  std::uint64_t unique_id(const std::shared_ptr<backend::Texture>& texture) const override;
};

// Identity: the sampler's device id.
class SamplerStore : public UniqueIndexStore<std::shared_ptr<backend::Sampler>> {
public:
  std::uint64_t unique_id(const std::shared_ptr<backend::Sampler>& sampler) const override;
};

// Identity: the id the material library gave the material.
class MaterialStore : public UniqueIndexStore<std::shared_ptr<backend::Material>> {
public:
  std::uint64_t unique_id(const std::shared_ptr<backend::Material>& material) const override;
};

// Identity: the component object's address. An empty pack is a placeholder.
class ComponentStore : public UniqueIndexStore<CompStorePack> {
public:
  std::uint64_t unique_id(const CompStorePack& pack) const override;
};

// Identity: the object's address.
class ObjStore : public UniqueIndexStore<std::shared_ptr<IGameObject>> {
public:
  std::uint64_t unique_id(const std::shared_ptr<IGameObject>& object) const override;
};

// The six stores of one export or import; it keeps every item alive. Moved, never copied.
struct StoreSet {
  StoreSet();
  StoreSet(StoreSet&&) noexcept = default;
  StoreSet& operator=(StoreSet&&) noexcept = default;
  StoreSet(const StoreSet&) = delete;
  StoreSet& operator=(const StoreSet&) = delete;
  ~StoreSet();

  std::unique_ptr<MeshStore> meshes;
  std::unique_ptr<TextureStore> textures;
  std::unique_ptr<SamplerStore> samplers;
  std::unique_ptr<MaterialStore> materials;
  std::unique_ptr<ComponentStore> components;
  std::unique_ptr<ObjStore> objects;
};

// Walks the subtrees breadth-first from `roots`: numbers the objects, their
// components (every one, served by a sub-group serializer or not) and the
// meshes, materials, textures and samplers their mesh, material and skybox
// components use. Empty mesh entries and expired materials are skipped.
StoreSet collect_stores(const std::vector<std::shared_ptr<IGameObject>>& roots);

} // namespace ostrel::engine::sub_group
