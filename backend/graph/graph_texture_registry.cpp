/*
 * Numbers the textures of a render graph and later turns a number back into a texture. Created and
 * imported entries draw on one counter, so an id names a single entry until reset. An imported id
 * resolves at once, while a created one has only its description until set_transient_textures
 * delivers a map that contains the id.
 */
#include "backend/graph/graph_texture_registry.h"

#include "backend/device/map_at.h"
#include "backend/device/texture_manager.h"

namespace ostrel::backend {

bool same_layout(const utils::ImageMetaData& a, const utils::ImageMetaData& b) {
  return a.size == b.size && a.format == b.format && a.steps == b.steps;
}

bool operator==(const GraphTextureDesc& a, const GraphTextureDesc& b) {
  return same_layout(a.meta, b.meta) && a.target_type == b.target_type && a.depth_kind == b.depth_kind &&
         a.samples == b.samples;
}

std::uint32_t depth_kind_of(const utils::pixel::Format& format) {
  switch (format.kind) {
  case utils::pixel::format_kind::depth:
    return depth_kind_depth;
  case utils::pixel::format_kind::depth_stencil:
    return depth_kind_depth_stencil;
  default:
    return depth_kind_colour;
  }
}

ResourceToken GraphTextureRegistry::create(const std::string& name, const GraphTextureDesc& desc) {
  const std::uint32_t id = ++counter_;
  const Entry& entry = entries_[id] = Entry{id, name, true, desc};
  return {entry.id, entry.name};
}

ResourceToken GraphTextureRegistry::import_texture(const std::shared_ptr<Texture>& texture) {
  // Everything that can fail comes before the counter and the maps change.
  const auto native = textures_->native(texture->id);
  // A null native resource is described as having one sample.
  const std::uint32_t sample_count = native ? native->desc().SampleDesc.Count : 1;
  const utils::ImageMetaData& meta = vector_at(texture->views, 0).meta;
  const GraphTextureDesc desc{meta, texture->target, depth_kind_of(meta.format), texture::to_sample_bits(sample_count)};
  const std::uint32_t id = ++counter_;
  entries_[id] = Entry{id, texture->name, false, desc};
  imported_[id] = texture;
  return {id, texture->name};
}

std::shared_ptr<Texture> GraphTextureRegistry::get_texture(const ResourceToken& token) const {
  const Entry& entry = map_at(entries_, token.id);
  // The flag set at entry picks the one map that can hold this id.
  return map_at(entry.transient ? transient_ : imported_, token.id);
}

void GraphTextureRegistry::set_transient_textures(TextureMap&& textures) {
  // Without this test, passing the registry's own map would empty it before the move.
  if (&textures == &transient_) {
    return;
  }
  transient_.clear();
  transient_ = std::move(textures);
  // A moved-from map is valid but not guaranteed to be empty.
  textures.clear();
}

void GraphTextureRegistry::reset() {
  entries_.clear();
  transient_.clear();
  imported_.clear();
  // A token kept across a reset may match a new entry with the same number.
  counter_ = 0;
}

} // namespace ostrel::backend
