#pragma once
// The renderer as the scene engine sees it: object services, per-frame pushes and the frame itself.
//
// Thread rules: main thread only (the engine tick, the editor and the workspace code).

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "backend/graph/env_box.h"
#include "backend/graph/light.h"
#include "backend/graph/material.h"
#include "backend/graph/obj_service.h"
#include "backend/graph/screen_service.h"
#include "backend/graph/transform_pipe.h"
#include "backend/graph/video_player.h"
#include "backend/pass_base/camera.h"
#include "backend/pass_base/instance.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "backend/pass_base/skeleton.h"
#include "base/image.h"

namespace ostrel::backend {

class Renderer {
public:
  using PickCallback = std::function<void(std::optional<unsigned>)>;

  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  virtual ~Renderer() = default;

  // The object services; each call returns the same service.
  virtual IObjService<Camera>& camera_service() = 0;
  virtual IObjService<Light>& light_service() = 0;
  virtual screen_::IScreenService& screen_service() = 0;
  virtual IObjService<TransformPipe>& pipe_service() = 0;
  virtual IObjService<IVideoPlayer>& video_player_service() = 0;

  // Begins the frame's next material group.
  virtual void push_material(const Material& material) = 0;
  // Appends a placement to the current material group.
  virtual void push_instance(const Instance& instance) = 0;
  // Appends a mesh draw to the current material group.
  virtual void push_mesh(const std::shared_ptr<MeshWrapper>& mesh) = 0;
  // Hands over one skeleton's bone block for the frame.
  virtual void set_skeleton(const Skeleton& skeleton) = 0;
  // Asks for the object under `point` of `camera`'s image. Answered at the start of the next `render`
  // (the one after the current, when asked from inside a `render`), counting the mesh pushes made
  // since the previous `render`.
  virtual void request_pick(const Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point,
                            PickCallback callback) = 0;
  // One frame: answers a pending pick, then uploads video and runs screens, pipes and cameras.
  virtual void render() = 0;
  // Makes the cube texture the scene's one skybox; throws std::invalid_argument for other textures.
  virtual EnvBox* create_skybox_texture(const std::shared_ptr<Texture>& texture) = 0;
};

} // namespace ostrel::backend
