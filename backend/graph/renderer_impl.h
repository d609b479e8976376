#pragma once
// The renderer behind the engine's `Renderer`: the pipeline store made from
// "resources/materials.json", the render system, the pick system, the five object services and
// the pick cycle.
//
// Thread rules: the main thread only (the engine tick, the editor and the workspace code).

#include <memory>

#include "backend/graph/renderer.h"

namespace ostrel::backend {

class Device;
class PickCycle;
class PickupSystem;
class RenderSystemImpl;

class RendererImpl final : public Renderer {
public:
  // Loads the shader description file at `materials_path` (relative to the working directory)
  // and builds everything on `device`, which must outlive the renderer. Any failure leaves no
  // renderer: file, shader and device errors propagate.
  explicit RendererImpl(Device& device, std::string_view materials_path = "resources/materials.json");
  // The pending pick request goes first, its callback uncalled.
  ~RendererImpl() override;

  IObjService<Camera>& camera_service() override;
  IObjService<Light>& light_service() override;
  screen_::IScreenService& screen_service() override;
  IObjService<TransformPipe>& pipe_service() override;
  IObjService<IVideoPlayer>& video_player_service() override;

  // The render system gets each item first; while a pick frame is recorded, meshes, instances and
  // skeletons also go to the pick system (materials never do).
  void push_material(const Material& material) override;
  void push_instance(const Instance& instance) override;
  void push_mesh(const std::shared_ptr<MeshWrapper>& mesh) override;
  void set_skeleton(const Skeleton& skeleton) override;
  // Answered at the start of the next `render` that does not contain it, so its pick pass draws
  // one frame's pushes; a later request replaces a pending one.
  void request_pick(const Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point,
                    PickCallback callback) override;
  // Answers a pending pick (its own small pass, waited for alone), then submits the frame.
  void render() override;
  // A cube texture becomes the environment box (number 1); any other: logged, then
  // std::invalid_argument "Env Box Create Texture {id} Target not Cube Map", box unchanged.
  EnvBox* create_skybox_texture(const std::shared_ptr<Texture>& texture) override;

  RenderSystemImpl& render_system();
  PickupSystem& pickup_system();
  const PickCycle& pick_cycle() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace ostrel::backend
