#pragma once
// The renderer's store of everything a frame is made from: cameras, lights, screens, pipes, video
// players, the environment box and the frame's draw commands. Beside each camera, screen and pipe
// record it keeps the object that renders it, and `submit_render` turns the whole into one frame:
// video uploads, the pipes that take a camera's picture, the texture screens, the pipes that draw
// their own picture, the window screens, then cameras. The pipes take what the cameras finished in
// the previous frame; every later stage takes what the one before it finished in this frame.
//
// Thread rules: the thread that drives the renderer only; no lock of its own. Each light reference
// owns its mutex, which only its destruction takes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/graph/env_box.h"
#include "backend/graph/light.h"
#include "backend/graph/mat_command_list.h"
#include "backend/graph/material.h"
#include "backend/graph/obj_container.h"
#include "backend/graph/screen_impl.h"
#include "backend/graph/sync_ref.h"
#include "backend/graph/transform_pipe.h"
#include "backend/graph/transform_pipe_data.h"
#include "backend/graph/video_player_impl.h"
#include "backend/pass_base/camera.h"
#include "backend/pass_base/instance.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "backend/pass_base/screen.h"
#include "backend/pass_base/skeleton.h"
#include "backend/passes/shadow_passes.h"
#include "base/image.h"

namespace ostrel::backend {

class CamRenderContainer;
class Device;
class PipeFilterPass;
class PipelineResources;
class ScreenRenderer;
class ShaderResources;

class RenderSystemImpl {
public:
  // A pipe's filter pass beside the record it reads.
  struct PipeEntry {
    TransformPipe* pipe;
    std::shared_ptr<PipeFilterPass> pass;
  };
  // A screen's renderer beside the record it shows.
  struct ScreenEntry {
    Screen* screen;
    std::shared_ptr<ScreenRenderer> renderer;
  };

  // Makes the frame store's default sampler (point filtering, wrap addressing) on the device;
  // device errors propagate. The device and both stores must outlive the render system; pipes get
  // `shaders` for their filters.
  RenderSystemImpl(Device& device_, const std::shared_ptr<PipelineResources>& pipelines,
                   const std::shared_ptr<ShaderResources>& shaders);
  // Renderers, passes and containers go first (each lets its GPU work finish), then the records.
  ~RenderSystemImpl();
  RenderSystemImpl(const RenderSystemImpl&) = delete;
  RenderSystemImpl& operator=(const RenderSystemImpl&) = delete;

  // Each creation gives the kind's next id (from 1) and the stored record, which keeps its address
  // until erased. The render object beside it exists from then on.
  ObjCreateResult<Camera> create_camera();
  ObjCreateResult<Light> create_light();
  ObjCreateResult<Screen> create_screen();
  ObjCreateResult<Screen> create_screen(std::string_view title);
  ObjCreateResult<Screen> create_screen(std::string_view title, const utils::Image& icon);
  ObjCreateResult<TransformPipe> create_pipe();

  // An id not stored: std::out_of_range "invalid map<K, T> key", nothing changed. Otherwise the
  // render object goes first (after its GPU work), then the record and what it owned. A light is
  // withdrawn from every camera before its record goes.
  void erase_camera(const std::uint32_t& id);
  void erase_light(const std::uint32_t& id);
  void erase_screen(const std::uint32_t& id);
  void erase_pipe(const std::uint32_t& id);

  // Installs (or replaces the texture and number of) the one environment box.
  EnvBox* set_env_box(const EnvBox& box);

  // The frame's draw input, kept until the frame is submitted.
  void push_material(const Material& material);
  void push_mesh(const std::shared_ptr<MeshWrapper>& mesh);
  void push_instance(const Instance& instance);
  void set_skeleton(const Skeleton& skeleton);

  // One frame. A failing upload, screen, pipe or camera is logged (once while it keeps failing)
  // and skipped; the others still run, and the draw commands are always cleared. Waits first
  // until the frame before the previous one has left the GPU (kMaxFramesInFlight).
  void submit_render();
  // Blocks until the GPU has finished every frame submitted so far.
  void wait_submitted();

  // Frames that may be queued behind the GPU when submit_render returns.
  static constexpr std::size_t kMaxFramesInFlight = 2;

  // How many stage runs failed and were skipped since construction.
  std::uint64_t failed_stages() const { return failed_stages_; }

  Device& device;
  std::shared_ptr<PipelineResources> pipeline_resources;
  std::shared_ptr<ShaderResources> shader_resources;
  PipelineFactory pipeline_getter;
  ObjContainer<Light> lights;
  ObjContainer<Camera> cameras;
  ObjContainer<Screen> screens;
  ObjContainer<TransformPipe> pipes;
  ObjContainer<VideoPlayerImpl> video_players;
  std::optional<EnvBox> env_box;
  std::map<std::uint32_t, std::unique_ptr<transform_pipe::DataRef>> pipe_data;
  std::map<std::uint32_t, std::unique_ptr<screen::ImplRef>> screen_impls;
  std::vector<SyncRef<Light>> light_refs;
  MatCommandList frame_commands;
  std::vector<std::shared_ptr<CamRenderContainer>> camera_containers;
  std::vector<PipeEntry> pipe_passes;
  std::vector<ScreenEntry> screen_renderers;

private:
  enum class Stage { upload, screen, pipe, camera };

  ObjCreateResult<Screen> add_screen(std::unique_ptr<screen::ImplRef> impl);
  void upload_video_frames();
  // The texture screens, or the others (windows).
  void render_screens(bool windows);
  // Pumps the window thread's events once, when a window screen pumps them.
  void pump_window_events();
  // The pipes that take their camera's picture, or those that draw a picture of their own.
  void process_pipes(bool camera_pictures);
  void build_cameras();
  // Every pipe that takes this camera's picture has a filter chain that never looks at it (and one does).
  bool picture_unseen(std::uint32_t camera_id) const;
  // The largest picture a camera's pipes show, when each only draws over it for its screen or takes it at a size
  // of its own; none when one needs the camera's own size or a pipe has no screen.
  std::optional<utils::ImgSize> largest_shown(std::uint32_t camera_id);
  // The size of the largest screen the camera's pipes show its picture on: the shape it is projected with. Outputs
  // of other shapes that take the picture (a presentation window, a recording) fit it without stretching.
  std::optional<utils::ImgSize> shown_size(std::uint32_t camera_id);
  // Runs one stage's work for object `id`; a failure is logged on its first frame and skipped.
  void guarded(Stage stage, std::uint32_t id, const std::function<void()>& work);

  std::set<std::pair<Stage, std::uint32_t>> failing_;
  std::deque<std::uint64_t> frames_in_flight_; // device frame numbers, oldest first
  std::uint64_t failed_stages_ = 0;
  std::int64_t taken_at_ = 0; // steady microseconds at which the frame being built took the scene
};

} // namespace ostrel::backend
