#pragma once
// Staging textures kept for reuse by transfers of the same layout, so a
// texture uploaded or read back every frame does not allocate a staging
// texture every frame. The platform orders a reused staging texture's map
// after the GPU work that last used it.
//
// Lock: `mutex_` guards `free_`.
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "backend/device/resource_descs.h"
#include "platform/gpu/d3d11_device.h"

namespace ostrel::backend {

class StagingPool {
public:
  explicit StagingPool(platform::ID3D11Device* device) : device_(device) {}
  // A staging texture of `desc`'s layout with CPU write (or read) access.
  platform::com_ptr<platform::ID3D11Texture2D> take(const TextureDesc& desc, bool write);
  // Keeps `texture` for a later take (at most two per layout).
  void give_back(platform::com_ptr<platform::ID3D11Texture2D> texture);

private:
  using Key = std::tuple<platform::UINT, platform::UINT, platform::UINT, platform::UINT, platform::UINT, platform::UINT,
                         platform::UINT>;
  static Key key_of(const platform::D3D11_TEXTURE2D_DESC& d);

  platform::ID3D11Device* device_;
  std::mutex mutex_;
  std::map<Key, std::vector<platform::com_ptr<platform::ID3D11Texture2D>>> free_;
};

} // namespace ostrel::backend
