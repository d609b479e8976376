/*
 * Recycles scratch textures: a request takes a matching free texture or has the manager create
 * one, and the handle it returns puts the texture back when its last copy goes. Free textures are
 * kept until the pool is destroyed, and a reused one is not cleared here. The texture manager must
 * outlive the pool and all lent handles, since releasing a texture calls into it.
 */
#include "backend/device/transient_texture_pool.h"

#include <stdexcept>

#include "backend/device/logger.h"
#include "backend/device/map_at.h"

namespace ostrel::backend {

namespace {

bool same_meta(const utils::ImageMetaData& a, const utils::ImageMetaData& b) {
  return a.size == b.size && a.format == b.format && a.steps == b.steps;
}

} // namespace

TransientTexturePool::~TransientTexturePool() {
  // Expires the flag first, so a handle returned from now on releases its texture and leaves the
  // pool alone.
  alive_.reset();
  // Declared before the lock, so the textures are destroyed after the unlock; their deleters take
  // the manager's mutex.
  std::set<std::shared_ptr<Texture>> released;
  std::lock_guard lock(mutex_);
  released.swap(free_);
}

std::shared_ptr<Texture> TransientTexturePool::get_texture(const utils::ImageMetaData& meta,
                                                           texture::target_type target, texture::sample_bits samples) {
  std::shared_ptr<Texture> inner;
  {
    std::lock_guard lock(mutex_);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      const Texture& t = **it;
      if (t.target == target && t.samples == samples && same_meta(vector_at(t.views, 0).meta, meta)) {
        inner = *it;
        free_.erase(it);
        break;
      }
    }
  }
  if (!inner) {
    get_device_logger()->debug("Creating Pool Tex {} X {}", meta.size.width, meta.size.height);
    const TextureDesc desc{0, meta, target, samples};
    using K = utils::pixel::format_kind;
    const auto kind = static_cast<std::uint32_t>(meta.format.kind);
    if (meta.format.kind == K::depth || meta.format.kind == K::depth_stencil) {
      inner = textures_.create_depth_stencil_texture("Transient", desc);
    } else if (kind == 7 || meta.format.kind == K::yuv || meta.format.kind == K::yuva) {
      get_device_logger()->error("Image Format not Supported for texture");
      throw std::invalid_argument("Format not supported");
    } else {
      inner = textures_.create_sampled_render_target_texture("Transient", desc);
    }
  }
  Texture* raw = inner.get();
  std::weak_ptr<bool> alive = alive_;
  // A separate reference count over the same object. The deleter holds the registered handle, so
  // the manager's entry stays valid while the texture is lent, and the end of the lent handle
  // passes inner on instead of deleting raw.
  return std::shared_ptr<Texture>(raw, [this, inner = std::move(inner), alive](Texture*) mutable {
    if (alive.lock()) {
      give_back(std::move(inner));
      return;
    }
    get_device_logger()->warn("Cannot Lock Transient Texture Pool");
    inner.reset();
  });
}

void TransientTexturePool::give_back(std::shared_ptr<Texture> inner) {
  std::lock_guard lock(mutex_);
  free_.insert(std::move(inner));
}

std::size_t TransientTexturePool::free_count() const {
  std::lock_guard lock(mutex_);
  return free_.size();
}

} // namespace ostrel::backend
