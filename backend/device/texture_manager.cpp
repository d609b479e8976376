/*
 * Keeps GPU textures in a map by id and hands out shared handles that remove their own entry when
 * the last copy goes. Creation takes an id, builds the handle and its views, then registers the
 * pair; replacement swaps the native texture under the same id and rebuilds the views of the
 * handle callers already hold. The map keeps only weak handles, so it does not prolong their life.
 * The manager must outlive every handle, because the deleter calls back into it.
 */
#include "backend/device/texture_manager.h"

#include <fmt/format.h>

#include "backend/device/creation_helpers.h"
#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/pixel_formats.h"

namespace ostrel::backend {

using namespace platform;

std::shared_ptr<Texture> TextureManager::create_texture(std::string_view name, com_ptr<ID3D11Texture2D>&& native) {
  std::uint32_t id;
  {
    std::lock_guard lock(mutex_);
    // The id is taken under a lock of its own, so the views are built with the mutex free and the
    // entry appears in the map only when complete.
    id = next_id_++;
  }
  auto* raw = new Texture(id, std::string(name));
  // If build_views throws, for example on an array of 3 slices, this deleter runs for an id that
  // was not registered; erase finds nothing and the Texture is still deleted.
  std::shared_ptr<Texture> texture(raw, [this](Texture* t) {
    erase(t->id);
    delete t;
  });
  build_views(*texture, native->desc());
  {
    std::lock_guard lock(mutex_);
    entries_.try_emplace(id, TexData{texture, std::move(native)});
  }
  get_device_logger()->debug("Created Texture {} with Target {}", id,
                             texture->target == texture::target_type::cube_map ? "CubeMap" : "Tex 2D");
  return texture;
}

std::shared_ptr<Texture> TextureManager::create_depth_stencil_texture(std::string_view name, const TextureDesc& desc) {
  return create_texture(name, make_depth_stencil_texture(device_, desc));
}

std::shared_ptr<Texture> TextureManager::create_render_target_texture(std::string_view name, const TextureDesc& desc) {
  return create_texture(name, make_render_target_texture(device_, desc));
}

std::shared_ptr<Texture> TextureManager::create_sampled_render_target_texture(std::string_view name,
                                                                              const TextureDesc& desc) {
  return create_texture(name, make_sampled_render_target_texture(device_, desc));
}

void TextureManager::replace(std::uint32_t id, com_ptr<ID3D11Texture2D> native) {
  std::shared_ptr<Texture> alive;
  // Copied before native is moved into the entry, since the views are built from it afterwards.
  const D3D11_TEXTURE2D_DESC desc = native->desc();
  {
    std::lock_guard lock(mutex_);
    TexData& entry = map_at(entries_, id);
    entry.native = std::move(native);
    alive = entry.texture.lock();
  }
  // Outside the lock: if this is the last reference its deleter takes the lock.
  if (alive) {
    build_views(*alive, desc);
  }
}

void TextureManager::release_native(std::uint32_t id) {
  // Declared before the lock, so it is destroyed after the unlock and the native texture is
  // released with the mutex free.
  com_ptr<ID3D11Texture2D> old;
  std::lock_guard lock(mutex_);
  old = std::move(map_at(entries_, id).native);
}

com_ptr<ID3D11Texture2D> TextureManager::native(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return map_at(entries_, id).native;
}

std::shared_ptr<Texture> TextureManager::handle(std::uint32_t id) const {
  std::weak_ptr<Texture> weak;
  {
    std::lock_guard lock(mutex_);
    weak = map_at(entries_, id).texture;
  }
  // Empty in the short span between the last handle going and its deleter erasing the entry.
  return weak.lock();
}

std::shared_ptr<Texture> TextureManager::find(std::uint32_t id) const {
  std::weak_ptr<Texture> weak;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) {
      return nullptr;
    }
    weak = it->second.texture;
  }
  return weak.lock();
}

bool TextureManager::contains(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return entries_.count(id) != 0;
}

std::size_t TextureManager::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void TextureManager::erase(std::uint32_t id) {
  TexData removed;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) {
      return;
    }
    removed = std::move(it->second);
    entries_.erase(it);
  }
  get_device_logger()->debug("Texture id {}", id);
}

void TextureManager::build_views(Texture& texture, const D3D11_TEXTURE2D_DESC& desc) {
  texture.mip_levels = desc.MipLevels;
  if (desc.ArraySize == 6) {
    texture.target = texture::target_type::cube_map;
  } else if (desc.ArraySize == 1) {
    texture.target = texture::target_type::texture_2D;
  } else {
    log_throw<excpt::InvalidConfigError>(
        fmt::format("D3D11 Texture Array Size {} -> Texture Target Type not handled", desc.ArraySize));
  }
  texture.samples = texture::to_sample_bits(desc.SampleDesc.Count);
  const utils::pixel::Format format = from_dxgi_format(desc.Format);
  // replace calls this again on a live handle, so the old views go first; each new view points
  // back at the Texture by address.
  texture.views.clear();
  // An 8 x 2 texture with 4 levels gives views of 8 x 2, 4 x 1, 2 x 1 and 1 x 1; without the
  // clamp, 2 >> 2 would make the third height 0.
  for (std::uint32_t level = 0; level < desc.MipLevels; ++level) {
    // Non-square chains reach 1 on the short side first; a level is never empty.
    const utils::ImgSize size{std::max<std::uint64_t>(1, desc.Width >> level),
                              std::max<std::uint64_t>(1, desc.Height >> level)};
    texture.views.push_back(ImageView{&texture, level, utils::ImageMetaData(size, format, {})});
  }
}

} // namespace ostrel::backend
