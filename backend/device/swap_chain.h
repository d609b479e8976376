#pragma once
// A window's presentable back buffer as a registered texture.
//
// Thread rules: used by the thread that drives the surface's frames.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace ostrel::backend {

class Texture;

// One mip level of a texture used as a render target.
struct TargetLevel {
  Texture* texture = nullptr;
  std::uint32_t level = 0;
};

class ISwapChain {
public:
  virtual ~ISwapChain() = default;
  // Presents, then follows a change of the window's client size.
  virtual void present() = 0;
  // Width and height of the back buffer.
  virtual std::pair<std::uint32_t, std::uint32_t> size() = 0;
  // One entry per mip level of the back buffer.
  virtual std::vector<TargetLevel> targets() = 0;
  virtual std::shared_ptr<Texture> get_back_buffer() { return {}; }
};

} // namespace ostrel::backend
