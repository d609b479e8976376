#pragma once
// Graphics pipelines made on demand from named shaders. A pipeline carries
// its viewport, so it is made per (shader name, target size); each name keeps
// up to three sizes, replaced in insertion order.
//
// Thread rules: no lock; get_pipeline changes the cache, so one object must
// not be asked from two threads at once.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "backend/device/device.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/shader_resources.h"
#include "base/image.h"

namespace ostrel::backend {

// Up to three pipelines of one shader name, one per target size.
struct PipelineCacheEntry {
  struct Slot {
    std::shared_ptr<GraphicsPipeline> pipeline; // empty while the slot is unfilled
    utils::ImgSize size;
  };
  // Moves `slot` into slots[next], releasing what was there, and advances next.
  void put(Slot slot);
  // The filled slot made for `size`, or nullptr.
  const Slot* find(const utils::ImgSize& size) const;

  std::array<Slot, 3> slots;
  std::uint32_t next = 0;
};

class PipelineResources {
public:
  // The device must outlive this object.
  PipelineResources(Device& device, const std::shared_ptr<ShaderResources>& shaders);

  // The cached pipeline of `name` for targets of `size`, made on a miss.
  // Unknown name: std::runtime_error "Shader {} Not present"; a shader the
  // device rejected at load: std::runtime_error "Shader {} has no program".
  // The device's own errors propagate; the cache is then unchanged.
  std::shared_ptr<GraphicsPipeline> get_pipeline(std::string_view name, const utils::ImgSize& size);

private:
  // Always makes a new pipeline; does not touch the cache.
  std::shared_ptr<GraphicsPipeline> create_pipeline(std::string_view name, const utils::ImgSize& size);

  Device& device_;
  std::shared_ptr<ShaderResources> shaders_;
  std::map<std::string, PipelineCacheEntry, std::less<>> cache_;
};

} // namespace ostrel::backend
