#pragma once
// Lends "Transient" textures keyed by target, samples and level-0 layout;
// a texture comes back to the free set when its last lent handle goes, and
// is reused by the next request of the same key. Lent handles may outlive the
// pool: one returned after it is gone releases its texture.
//
// Lock: `mutex_` guards `free_` (lent handles come back on any thread).
#include <memory>
#include <mutex>
#include <set>

#include "backend/device/resource_descs.h"
#include "backend/device/texture_manager.h"

namespace ostrel::backend {

class TransientTexturePool {
public:
  explicit TransientTexturePool(TextureManager& textures) : textures_(textures), alive_(std::make_shared<bool>(true)) {}
  ~TransientTexturePool();
  TransientTexturePool(const TransientTexturePool&) = delete;
  TransientTexturePool& operator=(const TransientTexturePool&) = delete;

  // A free texture of that key, else a new one (depth formats: depth-stencil,
  // colour: sampled render target). Planar formats: std::invalid_argument
  // "Format not supported".
  std::shared_ptr<Texture> get_texture(const utils::ImageMetaData& meta, texture::target_type target,
                                       texture::sample_bits samples);
  std::size_t free_count() const;

private:
  void give_back(std::shared_ptr<Texture> inner);

  TextureManager& textures_;
  mutable std::mutex mutex_;
  std::set<std::shared_ptr<Texture>> free_;
  std::shared_ptr<bool> alive_;
};

} // namespace ostrel::backend
