/*
 * Moves texture data between images and the GPU through pooled staging textures. prepare obtains
 * the staging texture and puts it in the tank, and run records the copy using the index that
 * prepare stored, so prepare must come first. An upload returns its staging texture through a
 * queued job, a read returns it in complete.
 */
#include "backend/device/async_texture.h"

#include "backend/device/creation_helpers.h"
#include "backend/device/device_dx11.h"
#include "backend/device/map_at.h"
#include "backend/device/staging_texture.h"
#include "backend/device/texture_transfer.h"

namespace ostrel::backend {

using namespace platform;

AsyncTextureUpdater::AsyncTextureUpdater(DevGroup& group, TextureManager& textures, std::uint32_t id,
                                         ResourceTank& tank, std::vector<const utils::Image*> faces, StagingPool& pool,
                                         std::deque<std::function<void()>>& post_jobs)
    : group_(group), textures_(textures), id_(id), tank_(tank), faces_(std::move(faces)), pool_(pool),
      post_jobs_(post_jobs) {}

void AsyncTextureUpdater::prepare() {
  // Must precede the native lookup below, as resizing can replace the texture behind the id. An
  // empty face list throws here.
  tex_utils::reallocate_if_resized(group_.device.get(), textures_, id_, faces_.at(0)->meta);
  const com_ptr<ID3D11Texture2D> native = textures_.native(id_);
  const D3D11_TEXTURE2D_DESC d = native->desc();
  const auto target = faces_.size() == 6 ? texture::target_type::cube_map : texture::target_type::texture_2D;
  // A staging texture taken from the pool is reused, not allocated: a large
  // upload every frame would otherwise touch fresh memory every frame.
  StagingWriter writer(group_.device.get(), faces_, target, texture::to_sample_bits(d.SampleDesc.Count), &pool_);
  com_ptr<ID3D11Texture2D> staging;
  {
    std::lock_guard lock(group_.mutex);
    staging = writer.create(d.MipLevels > 1);
  }
  staging_index_ = tank_.add_texture(staging);
  // The job captures the pool and its own reference to the staging texture, not this object, so
  // the updater may be gone when it runs; the pool must still exist.
  post_jobs_.push_back([pool = &pool_, staging]() mutable { pool->give_back(std::move(staging)); });
}

void AsyncTextureUpdater::run(ID3D11DeviceContext* context) {
  const com_ptr<ID3D11Texture2D> native = textures_.native(id_);
  copy_resource(context, native.get(), tank_.texture(staging_index_).get());
}

void AsyncTextureRead::prepare() {
  const com_ptr<ID3D11Texture2D> native = textures_.native(id_);
  staging_index_ = tank_.add_texture(pool_.take(describe_texture(native.get()), false));
  staging_ = tank_.texture(staging_index_);
}

void AsyncTextureRead::run(ID3D11DeviceContext* context) {
  const com_ptr<ID3D11Texture2D> native = textures_.native(id_);
  const D3D11_TEXTURE2D_DESC d = native->desc();
  // Without this check, level 3 of a texture with 3 levels would address subresource 3, which is
  // level 0 of the second slice.
  if (level_ >= d.MipLevels) {
    throw std::out_of_range("invalid vector subscript");
  }
  ID3D11Texture2D* staging = tank_.texture(staging_index_).get();
  for (UINT slice = 0; slice < d.ArraySize; ++slice) {
    // Subresources are numbered slice by slice: level 1 of slice 2 with 3 levels is 1 + 2 * 3 = 7.
    const UINT sub = level_ + slice * d.MipLevels;
    context->CopySubresourceRegion(staging, sub, 0, 0, 0, native.get(), sub, nullptr);
  }
}

std::vector<utils::Image> AsyncTextureRead::complete() {
  std::lock_guard lock(group_.mutex);
  std::vector<utils::Image> images = StagingReader(staging_, group_.device.get()).read_all(level_);
  // Given back only after the pixels are read. From here the pool may hand the texture to another
  // transfer, so complete is meant to be called once.
  pool_.give_back(staging_);
  return images;
}

} // namespace ostrel::backend
