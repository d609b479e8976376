/*
 * Hands out idle staging textures by layout and creates one when none fits. A taken texture leaves
 * the pool and returns only through give_back.
 */
#include "backend/device/staging_pool.h"

#include "backend/device/creation_helpers.h"

namespace ostrel::backend {

using namespace platform;

StagingPool::Key StagingPool::key_of(const D3D11_TEXTURE2D_DESC& d) {
  return {d.Width, d.Height, d.MipLevels, d.ArraySize, UINT(d.Format), d.SampleDesc.Count, d.CPUAccessFlags};
}

com_ptr<ID3D11Texture2D> StagingPool::take(const TextureDesc& desc, bool write) {
  D3D11_TEXTURE2D_DESC d = texture_description(device_, desc);
  // Set before the lookup because access is part of the key: a read texture is never handed to a
  // writer.
  d.CPUAccessFlags = write ? D3D11_CPU_ACCESS_WRITE : D3D11_CPU_ACCESS_READ;
  {
    std::lock_guard lock(mutex_);
    auto it = free_.find(key_of(d));
    if (it != free_.end() && !it->second.empty()) {
      com_ptr<ID3D11Texture2D> texture = std::move(it->second.back());
      it->second.pop_back();
      return texture;
    }
  }
  return write ? make_staging_write_texture(device_, desc) : make_staging_read_texture(device_, desc);
}

void StagingPool::give_back(com_ptr<ID3D11Texture2D> texture) {
  std::lock_guard lock(mutex_);
  auto& list = free_[key_of(texture->desc())];
  // A third idle texture of one layout is dropped.
  if (list.size() < 2) {
    list.push_back(std::move(texture));
  }
}

} // namespace ostrel::backend
