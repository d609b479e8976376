#pragma once
// One camera's lit picture: per frame an ambient pass into the camera's own
// colour and depth targets, the light and shadow passes on top, and, with a
// skybox, the environment pass behind the scene. Every pass records and is
// submitted inside build; output waits for them.
//
// Thread rules: the render thread only; no lock.

#include <memory>
#include <optional>
#include <utility>

#include "backend/passes/ambient_binder.h"
#include "backend/passes/env_map_binder.h"
#include "backend/passes/light_passes.h"

namespace ostrel::backend {

class CameraPasses {
public:
  // Makes the binders and the skybox cube. The device and the factory must
  // outlive this object; device errors propagate.
  CameraPasses(Device& device, const PipelineFactory* pipelines);

  // (Re)creates the targets at `size` (the camera's own when none) when needed, then records and submits the
  // ambient, light and (with a skybox) environment passes. The projection is the camera's whatever the size.
  void build(const Camera& camera, const std::shared_ptr<CommandList>& commands, const LightPackLists& lights,
             const std::shared_ptr<Texture>& skybox, const std::optional<utils::ImgSize>& size = std::nullopt);
  // Waits for the passes of the last build (rethrowing their failure) and
  // gives the colour and depth targets; both null before the first build.
  std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> output();
  // Waits for the passes of the last build, then lets go of the picture: until the next build, output gives
  // nulls, so no one copies a picture of a frame long gone.
  void drop_picture();

  const LightPassResources& light_resources() const { return light_resources_; }
  const std::shared_ptr<IRenderPass>& ambient_pass() const { return ambient_pass_; }
  const std::shared_ptr<IRenderPass>& env_pass() const { return env_pass_; }

private:
  void make_targets(const utils::ImgSize& size);

  Device& device_;
  const PipelineFactory* pipelines_;
  std::shared_ptr<AmbientBinder> ambient_binder_;
  std::shared_ptr<EnvMapBinder> env_binder_;
  // Made with the first skybox, then kept for every frame.
  std::shared_ptr<Sampler> env_sampler_;
  std::shared_ptr<IRenderPassSystem> pass_system_;
  std::shared_ptr<Texture> colour_;
  std::shared_ptr<Texture> depth_;
  LightPassResources light_resources_;
  std::shared_ptr<IRenderPass> env_pass_;
  std::shared_ptr<IRenderPass> ambient_pass_;
  std::shared_ptr<Mesh> skybox_mesh_;
};

// The render system's spelling of CameraPasses::build.
void build_camera_passes(CameraPasses& passes, const Camera& camera, const std::shared_ptr<CommandList>& commands,
                         const LightPacks& lights, const std::shared_ptr<Texture>& environment,
                         const std::optional<utils::ImgSize>& size = std::nullopt);

// Draws every mesh with its material's ambient colour (and diffuse texture).
PassRecord create_ambient_exec_queue(const Camera& camera, std::shared_ptr<AmbientBinder> binder,
                                     const std::shared_ptr<CommandList>& commands);
// Draws the skybox cube around the camera.
PassRecord create_env_map_exec(const Camera& camera, const std::shared_ptr<EnvMapBinder>& binder,
                               const std::shared_ptr<Mesh>& mesh);
// 24 vertices (4 per face), positions at 0, normals at 1, uvs at 2; 12 triangles.
std::shared_ptr<Mesh> create_skybox_mesh(Device& device);

} // namespace ostrel::backend
