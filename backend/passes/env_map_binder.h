#pragma once
// The skybox pass's shader inputs: vertex b0 view-projection (64 bytes),
// pixel t0/s0 the environment texture. Registers are absolute.
//
// Thread rules: the render thread only; one pass at a time; no lock.

#include <memory>

#include <glm/glm.hpp>

#include "backend/device/device_context.h"

namespace ostrel::backend {

class EnvMapBinder {
public:
  // Creates the two sets; nothing is uploaded or bound yet.
  explicit EnvMapBinder(internal::ImmediateCtx& context);

  void begin(IDeviceContext<1>& context);
  void end();
  // The vertex set (index 0), then the pixel set (index 1).
  void bind(IDeviceContext<1>& context);

  // Column-major.
  void set_view_projection(const glm::mat4& view_projection);
  // Stores the view only, so it may be called outside begin/end. A null
  // sampler keeps slot 0's previous sampler, a null texture its texture.
  void set_environment(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);

  // The sets themselves, for inspection.
  const std::shared_ptr<IDescriptorSet>& vertex_set() const { return vertex_set_; }
  const std::shared_ptr<IDescriptorSet>& pixel_set() const { return pixel_set_; }

private:
  std::shared_ptr<IDescriptorSet> vertex_set_;
  std::shared_ptr<IDescriptorSet> pixel_set_;
};

} // namespace ostrel::backend
