#pragma once
// Colour and depth textures that the shadow passes of one camera borrow for a
// frame. A texture handed out stays taken until the next recycle, so two
// passes of one frame never share one; the pool only grows, to the most
// textures of each description a frame needed.
//
// Thread rules: the render thread only; no lock.

#include <list>
#include <memory>

#include "backend/device/resource_descs.h"

namespace ostrel::backend {

class Device;
class Texture;

class IntermediateTexturePool {
public:
  // The device must outlive the pool.
  explicit IntermediateTexturePool(Device& device) : device_(&device) {}

  // The oldest free texture whose level 0 has exactly desc's layout and whose
  // target and samples match, else a new "Sample Inter Tex". A pooled
  // texture without views: std::out_of_range; device errors propagate.
  std::shared_ptr<Texture> acquire(const TextureDesc& desc);
  // Every texture handed out since the last call becomes free again.
  void recycle();

  std::size_t free_count() const { return free_.size(); }
  std::size_t used_count() const { return used_.size(); }

private:
  Device* device_;
  std::list<std::shared_ptr<Texture>> free_; // oldest first
  std::list<std::shared_ptr<Texture>> used_; // in handing-out order
};

} // namespace ostrel::backend
