#pragma once
// One camera's share of a frame: a private copy of the camera record, the switched-on lights
// packed per type, and the camera's lighting pass set asked to record and submit them. The pass
// set is the only output; pipes read it through `passes->output()` in the next frame.
//
// Thread rules: the frame submission's thread only. Each record is read under its own
// reference's mutex, one at a time; none is held while the passes are built.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "backend/graph/light.h"
#include "backend/graph/sync_ref.h"
#include "backend/pass_base/camera.h"
#include "backend/passes/camera_passes.h"

namespace ostrel::backend {

class CommandList;
class Device;
class Texture;

// The packs of the lights that are on, per type, in light order. Other types yield nothing.
LightPacks pack_lights(const std::vector<SyncRef<Light>>& lights);

// The light's direction turned by its rotation, as stored (the quaternion is not normalised).
glm::vec3 world_direction(const Light& light);

class CamRenderContainer {
public:
  // `camera`, `device` and `pipelines` must outlive the container. Device errors propagate.
  CamRenderContainer(Camera& camera, Device& device, const PipelineFactory* pipelines);
  // Destroys the pass set (its submitted passes finish first), then the light and camera
  // references; logs and swallows what that throws.
  ~CamRenderContainer();
  CamRenderContainer(const CamRenderContainer&) = delete;
  CamRenderContainer& operator=(const CamRenderContainer&) = delete;

  // Adds a light record; it is in the packs of the next build. The record must stay until
  // `remove_light` withdraws it.
  void add_light(Light& light);
  // Withdraws every reference to the light with this id, so the erased record is never read.
  // An unknown id does nothing.
  void remove_light(std::uint32_t light_id);

  // Records and submits this frame's passes for a copy of the camera over `commands`;
  // `environment` may be empty (no environment pass). Pass errors propagate.
  // The picture is drawn at the camera's size, or no larger than `largest` when given; it is projected with the
  // aspect of `shown`, the picture it is shown as, when given, else with its camera's.
  void build_passes(const std::shared_ptr<CommandList>& commands, const std::shared_ptr<Texture>& environment,
                    const std::optional<utils::ImgSize>& largest = std::nullopt,
                    const std::optional<utils::ImgSize>& shown = std::nullopt);

  SyncRef<Camera> camera;
  // The shape the last picture was projected with, when it was given one.
  std::optional<utils::ImgSize> shown;
  std::vector<SyncRef<Light>> lights;
  std::unique_ptr<CameraPasses> passes;
  // Steady microseconds at which the frame that built the passes' picture took the scene (its video frames
  // among it); 0 before the first build.
  std::int64_t shown_at = 0;
};

} // namespace ostrel::backend
