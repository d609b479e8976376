#pragma once
// Shader inputs of the additive light passes ("Phong Dir", "Phong Spot",
// "Phong Point"). Each binder owns four descriptor sets with absolute
// registers:
//   vertex_set   b0 transforms (256 bytes: clip D*P*V*M, V*M, M, inverse(transpose(M)))
//                b1 light-space matrix (64 bytes)
//   light_set    b0 the light record (52 / 72 / 64 bytes)
//   view_set     b4 (directional) or b2 (spot, point) camera position (16 bytes)
//   material_set b1 material colours (52 bytes), b5 texture flags (four 0/1
//                integers), b6 spot only: spot_pass_counter; t2..t5 / s2..s5
//                diffuse, specular, extra texture, shadow map
// Slots 2..5 are filled at construction ("Blank Texture" RGBA8 and "Shadow
// Texture" D24S8, 600 x 600 each), so every slot is always bound. Contents
// persist from pass to pass until rewritten.
//
// Thread rules: the render thread only (this includes spot_pass_counter); no lock.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include <glm/glm.hpp>

#include "backend/device/device_context.h"
#include "backend/passes/command_list.h"
#include "backend/passes/light_records.h"

namespace ostrel::backend {

// Process-wide, shared by every spot binder: advanced by each spot binder's
// construction and set_texture_flags, 0..199.
extern std::int32_t spot_pass_counter;

// Light-space matrices (D * P * V: clip depth 0..1 as the device clips it,
// so casters anywhere between near and far reach the map; no bias). Their
// look-at uses the up axis (0, 1, 0), or another axis when the light points
// (nearly) along it, so the result is always finite.
// Orthographic 50 x 50, near 0.1, far 50, from 25 units behind the point
// where the light's line (through its position, along its direction) passes
// nearest the world origin: independent of where along that line it sits.
glm::mat4 directional_light_space_matrix(const DirLightRecord& light);
// Perspective 45 degrees, aspect 4:3, near 0.1, far 50, from the position.
glm::mat4 point_light_space_matrix(const PointLightRecord& light);
// Perspective over the full outer cone (half angle clamped into (0, 90)
// degrees), near/far by meta.depth_range: 0 -> 0.1/50, 1 -> 0.5/100,
// 2 -> 1/200, else 0/50. The spot light pass and spot shadow pass share it.
glm::mat4 spot_light_space_matrix(const mat_internal::LightPack<SpotLightRecord>& pack);

// Directional and spot: diffuse, specular, extra texture, shadow map bound.
// Point: diffuse or specular bound, 1, extra bound, 0.
using PhongTextureFlags = std::array<std::int32_t, 4>;
// 256 bytes of vertex_set b0, in this order.
using PhongTransforms = std::array<glm::mat4, 4>;

// What the three binders share; not used on its own.
class PhongBinderSets {
public:
  PhongBinderSets(const PhongBinderSets&) = delete;
  PhongBinderSets& operator=(const PhongBinderSets&) = delete;

  // Attach / detach vertex_set, light_set, material_set, view_set in this order.
  void begin(IDeviceContext<1>& context);
  void end();
  // light_set (0), material_set (1), view_set (2), vertex_set (2).
  void bind_all(IDeviceContext<1>& context);
  void bind_material(IDeviceContext<1>& context);
  void bind_vertex(IDeviceContext<1>& context);

  void set_transforms(const PhongTransforms& transforms);
  // The first 52 bytes of the material: ambient, diffuse, specular, shininess.
  void set_material_constants(const cmd_list::Material& material);
  // A null sampler keeps the slot's previous sampler, a null texture its texture.
  void set_diffuse_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  void set_specular_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  void set_extra_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  void set_shadow_map(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  // x, y, z of the camera's world position, then 0.0.
  void set_view_position(const glm::vec4& position);

  // The sets themselves, for inspection.
  const std::shared_ptr<IDescriptorSet>& vertex_set() const { return vertex_set_; }
  const std::shared_ptr<IDescriptorSet>& light_set() const { return light_set_; }
  const std::shared_ptr<IDescriptorSet>& view_set() const { return view_set_; }
  const std::shared_ptr<IDescriptorSet>& material_set() const { return material_set_; }

protected:
  // Creates the sets and defaults; `record_size` zero bytes go to light_set b0.
  PhongBinderSets(internal::ImmediateCtx& context, std::uint32_t record_size, std::uint32_t view_register);
  ~PhongBinderSets() = default;

  void upload_texture_flags(const PhongTextureFlags& flags);
  void upload_light(std::span<const std::byte> record, const glm::mat4& light_space);
  void upload_counter(std::int32_t value);

private:
  void set_material_texture(std::uint32_t slot, const std::shared_ptr<Texture>& texture,
                            const std::shared_ptr<Sampler>& sampler);

  std::shared_ptr<IDescriptorSet> vertex_set_;
  std::shared_ptr<IDescriptorSet> light_set_;
  std::shared_ptr<IDescriptorSet> view_set_;
  std::shared_ptr<IDescriptorSet> material_set_;
  std::uint32_t view_register_;
};

class PhongDirLight : public PhongBinderSets {
public:
  using Light = DirLightRecord;

  explicit PhongDirLight(internal::ImmediateCtx& context);
  // light_set b0 = the record; vertex_set b1 = directional_light_space_matrix.
  void set_light(const Light& light);
  void set_texture_flags(const PhongTextureFlags& flags);
};

class PhongSpotLight : public PhongBinderSets {
public:
  using SpotLight = SpotLightRecord;

  // Advances spot_pass_counter once.
  explicit PhongSpotLight(internal::ImmediateCtx& context);
  // light_set b0 = the pack's first 72 bytes; vertex_set b1 = `light_space`.
  void set_light(const mat_internal::LightPack<SpotLight>& pack, const glm::mat4& light_space);
  // Advances spot_pass_counter, writes b5, then the counter to b6.
  void set_texture_flags(const PhongTextureFlags& flags);
};

class PhongPointLight : public PhongBinderSets {
public:
  using Light = PointLightRecord;

  explicit PhongPointLight(internal::ImmediateCtx& context);
  // light_set b0 = the record; vertex_set b1 = point_light_space_matrix.
  void set_light(const Light& light);
  void set_texture_flags(const PhongTextureFlags& flags);
};

} // namespace ostrel::backend
