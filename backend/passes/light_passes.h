#pragma once
// The additive Phong passes of one camera: after the ambient pass, each light
// draws the command list once more into the camera's targets, added on top
// (ONE + ONE) where the depth equals the ambient pass's. Directional and spot
// lights with shadows first get a shadow pass.
//
// Thread rules: the render thread only; passes record inside the build call.

#include <memory>
#include <vector>

#include "backend/pass_base/camera.h"
#include "backend/pass_base/render_pass.h"
#include "backend/passes/shadow_passes.h"

namespace ostrel::backend {

class Sampler;

// Only switched-on lights, in the render system's order.
struct LightPackLists {
  std::vector<DirLightPack> directional;
  std::vector<SpotLightPack> spot;
  std::vector<PointLightPack> point;
};
using LightPacks = LightPackLists;

class LightPassResources {
public:
  // Makes the binders and the shadow sampler. The device and the factory
  // must outlive this object; device errors propagate.
  LightPassResources(Device& device, const PipelineFactory* pipelines, std::shared_ptr<IRenderPassSystem> pass_system);

  // Replaces the previous frame's passes with one light pass per light (and
  // the shadow passes), all recorded and submitted here. A colour target
  // without views: std::out_of_range, with the previous passes kept.
  void add_light_passes(const Camera& camera, const std::shared_ptr<CommandList>& commands,
                        const LightPackLists& lights, const std::shared_ptr<Texture>& colour,
                        const std::shared_ptr<Texture>& depth);
  // Every shadow pass, then every light pass, in creation order.
  void wait_light_passes();

  const std::vector<std::shared_ptr<IRenderPass>>& light_passes() const { return light_passes_; }
  const std::vector<std::shared_ptr<IRenderPass>>& shadow_passes() const { return shadow_passes_; }
  const IntermediateTexturePool& texture_pool() const { return texture_pool_; }

private:
  std::shared_ptr<IRenderPass> add_pass(const char* name_format, const Camera& camera, std::string_view pipeline,
                                        const PassRecord& record, const RenderPassTargets& targets);

  Device* device_;
  const PipelineFactory* pipelines_;
  std::shared_ptr<AmbientBinder> ambient_binder_;
  std::shared_ptr<PhongDirLight> dir_binder_;
  std::shared_ptr<PhongSpotLight> spot_binder_;
  std::shared_ptr<PhongPointLight> point_binder_;
  std::shared_ptr<IRenderPassSystem> pass_system_;
  IntermediateTexturePool texture_pool_;
  std::vector<std::shared_ptr<IRenderPass>> light_passes_;
  std::vector<std::shared_ptr<IRenderPass>> shadow_passes_;
  std::shared_ptr<Sampler> shadow_sampler_;
};

// The recording of one light pass; each captures its arguments by value.
// An empty shadow map leaves the binder's shadow slot as it was, with the
// shadow flag 0.
PassRecord create_dir_light_exec_queue(const PhongDirLight::Light& light, const Camera& camera,
                                       std::shared_ptr<Texture> shadow_map, std::shared_ptr<Sampler> sampler,
                                       std::shared_ptr<PhongDirLight> binder, std::shared_ptr<CommandList> commands);
PassRecord create_spot_light_exec_queue(const SpotLightPack& pack, const Camera& camera,
                                        std::shared_ptr<Texture> shadow_map, std::shared_ptr<Sampler> sampler,
                                        std::shared_ptr<PhongSpotLight> binder, std::shared_ptr<CommandList> commands);
PassRecord create_point_light_exec_queue(const PhongPointLight::Light& light, const Camera& camera,
                                         std::shared_ptr<Texture> shadow_map, std::shared_ptr<Sampler> sampler,
                                         std::shared_ptr<PhongPointLight> binder,
                                         std::shared_ptr<CommandList> commands);

} // namespace ostrel::backend
