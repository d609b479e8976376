#pragma once
// Depth passes that draw a camera's command list as seen from a directional
// or spot light into a pooled shadow map, which that light's pass then
// samples. The colour target is only there because the pass needs one.
//
// Thread rules: the render thread only; a pass records inside the build call.

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "base/image.h"
#include "backend/passes/ambient_binder.h"
#include "backend/passes/command_list.h"
#include "backend/passes/intermediate_texture_pool.h"
#include "backend/passes/phong_binders.h"

namespace ostrel::backend {

class GraphicsPipeline;
class IRenderPass;
class IRenderPassSystem;

// The render system's pipeline getter: a pipeline by shader name and target size.
using PipelineFactory = std::function<std::shared_ptr<GraphicsPipeline>(std::string_view, const utils::ImgSize&)>;
using PassRecord = std::function<void(IDeviceContext<1>&)>;

using DirLightPack = mat_internal::LightPack<PhongDirLight::Light>;
using SpotLightPack = mat_internal::LightPack<PhongSpotLight::SpotLight>;
using PointLightPack = mat_internal::LightPack<PhongPointLight::Light>;

struct ShadowPassResult {
  std::shared_ptr<IRenderPass> pass;
  std::shared_ptr<Texture> shadow_map;
};

// 800 for quality 0, else 1024.
std::uint32_t shadow_map_size(std::int32_t shadow_quality);

// Borrows the state of one camera's light passes; none of it is owned.
class ShadowPassBuilder {
public:
  ShadowPassBuilder(IntermediateTexturePool* pool, std::shared_ptr<IRenderPassSystem> pass_system,
                    std::shared_ptr<AmbientBinder> binder, const PipelineFactory* pipelines)
      : pool_(pool), pass_system_(std::move(pass_system)), binder_(std::move(binder)), pipelines_(pipelines) {}

  // Records and submits "Shadow Pass " into a shadow map from the pool.
  ShadowPassResult add_dir_shadow_pass(const DirLightPack& pack, const std::shared_ptr<CommandList>& commands);
  ShadowPassResult add_spot_shadow_pass(const SpotLightPack& pack, const std::shared_ptr<CommandList>& commands);

private:
  ShadowPassResult add_pass(std::int32_t shadow_quality, const PassRecord& record);

  IntermediateTexturePool* pool_;
  std::shared_ptr<IRenderPassSystem> pass_system_;
  std::shared_ptr<AmbientBinder> binder_;
  const PipelineFactory* pipelines_;
};

// Draws every mesh in grey through the light's light-space matrix. The
// directional pass passes over materials; the spot pass applies their
// ambient colour and diffuse texture.
PassRecord create_shadow_exec(std::shared_ptr<AmbientBinder> binder, std::shared_ptr<CommandList> commands,
                              const DirLightPack& pack);
PassRecord create_shadow_exec(std::shared_ptr<AmbientBinder> binder, std::shared_ptr<CommandList> commands,
                              const SpotLightPack& pack);

} // namespace ostrel::backend
