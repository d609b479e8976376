#pragma once
// Shader binders: the descriptor sets through which a pass hands constants,
// textures and samplers to its programs, with the register of each value.
//
// Made over the immediate context, used on the deferred context of the pass
// recording with them. Calling order: begin, setters, binds and draws, end.
// Thread rules: the render thread only; one pass at a time; no lock.

#include <array>
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "backend/device/device_context.h"

namespace ostrel::backend {

class IShaderBinder {
public:
  virtual ~IShaderBinder() = default;
  // Constant uploads that follow go into `context`'s recording.
  virtual void begin(IDeviceContext<1>& context) = 0;
  virtual void end() = 0;
  // Binds every set of the binder on `context`.
  virtual void bind(IDeviceContext<1>& context) = 0;
};

// Vertex b0: transform (64 bytes). Pixel b0: colour (16 bytes), b5: texture-use
// flags (12 bytes), t2/s2 and t3/s3: material textures. Registers are absolute.
class AmbientBinder : public IShaderBinder {
public:
  // Creates the sets, uploads flags (0, 0, 0) and puts the "Blank Texture"
  // (600 x 600 RGBA8) with a linear/wrap sampler into slots 2 and 3. Device
  // exceptions propagate.
  explicit AmbientBinder(internal::ImmediateCtx& context);
  ~AmbientBinder() override;

  void begin(IDeviceContext<1>& context) override;
  void end() override;
  // The pixel set (index 0), then the vertex set (index 2).
  void bind(IDeviceContext<1>& context) override;
  void bind_pixel_set(IDeviceContext<1>& context);
  void bind_vertex_set(IDeviceContext<1>& context);

  // Column-major.
  void set_transform(const glm::mat4& transform);
  void set_colour(const glm::vec4& colour);
  // First texture used, a value callers set to 1, second texture used.
  void set_texture_flags(const std::array<std::uint32_t, 3>& flags);
  // A null sampler keeps the slot's previous sampler, a null texture its texture.
  void set_first_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  void set_second_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);

  // The sets themselves, for inspection.
  const std::shared_ptr<IDescriptorSet>& vertex_set() const { return vertex_set_; }
  const std::shared_ptr<IDescriptorSet>& pixel_set() const { return pixel_set_; }

private:
  std::shared_ptr<IDescriptorSet> vertex_set_;
  std::shared_ptr<IDescriptorSet> pixel_set_;
};

} // namespace ostrel::backend
