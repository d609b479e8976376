/*
 * Gives each device-object store its identity rule and passes its JSON work to the matching table
 * functions, which receive the store itself. The identity decides what counts as a duplicate when
 * something is added.
 */
#include "app/workspace/store/device_stores.h"

#include "app/workspace/formats/material_table.h"
#include "app/workspace/formats/mesh_table.h"
#include "app/workspace/formats/sampler_table.h"
#include "app/workspace/formats/texture_table.h"

namespace ostrel::kelvo {

std::uint64_t TextureStore::unique_id(const std::shared_ptr<backend::Texture>& texture) const { return texture->id; }

nlohmann::json TextureStore::serialize() { return serialize_texture_table(*this); }

void TextureStore::deserialize(const nlohmann::json& data) { deserialize_texture_table(*this, data); }

bool TextureStore::store_image(std::uint32_t index) const {
  // The extra records run parallel to the items, so a check against the item count also covers the
  // record.
  check(index);
  return std::get<0>(ext[index]).store_image;
}

void TextureStore::set_store_image(std::uint32_t index, bool value) {
  check(index);
  std::get<0>(ext[index]).store_image = value;
}

// Two wrappers around the same mesh count as one entry. Both the wrapper and its mesh must be
// non-null.
std::uint64_t MeshStore::unique_id(const std::shared_ptr<backend::MeshWrapper>& mesh) const { return mesh->mesh->id; }

nlohmann::json MeshStore::serialize() { return serialize_mesh_table(*this); }

void MeshStore::deserialize(const nlohmann::json& data) { deserialize_mesh_table(*this, data); }

std::uint64_t SamplerStore::unique_id(const std::shared_ptr<backend::Sampler>& sampler) const { return sampler->id; }

nlohmann::json SamplerStore::serialize() { return serialize_sampler_table(*this); }

void SamplerStore::deserialize(const nlohmann::json& data) { deserialize_sampler_table(*this, data); }

std::uint64_t MaterialStore::unique_id(const std::weak_ptr<backend::Material>& material) const {
  const std::shared_ptr<backend::Material> live = material.lock();
  // The cast keeps the upper half zero: an id of -1 would become 4294967295. A material that is
  // gone gives 0, so its identity changes while it is stored.
  return live ? static_cast<std::uint32_t>(live->id) : 0;
}

nlohmann::json MaterialStore::serialize() { return serialize_material_table(*this); }

void MaterialStore::deserialize(const nlohmann::json& data) { deserialize_material_table(*this, data); }

} // namespace ostrel::kelvo
