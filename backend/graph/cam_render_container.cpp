/*
 * Turns one camera and its lights into the input of a lighting pass set and has the passes
 * recorded. Each build copies the camera record, packs the switched-on lights by type, settles the
 * drawing size and projection shape, and hands the result to build_camera_passes. Lights are read
 * anew at every build, so changed records take effect without being added again.
 */
#include "backend/graph/cam_render_container.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "backend/device/logger.h"

namespace ostrel::backend {

namespace {

constexpr float degrees_to_radians = 0.017453292f;

glm::vec4 point4(const glm::vec3& value) { return {value, 1.0f}; }

// Takes the full cone angle in degrees and halves it: 90 gives cos 45 degrees, about 0.707.
float half_angle_cosine(float degrees) { return std::cos(degrees * 0.5f * degrees_to_radians); }

mat_internal::LightMetaData light_meta(const Light& light) {
  mat_internal::LightMetaData meta;
  meta.shadow_quality = 1;
  meta.shadow_enabled = light.shadow_enabled;
  meta.depth_range = 1;
  return meta;
}

DirLightPack dir_pack(const Light& light) {
  DirLightPack pack{};
  pack.light.position = point4(light.position);
  pack.light.direction = point4(world_direction(light));
  pack.light.colour = point4(light.color);
  pack.light.intensity = light.intensity;
  pack.meta = light_meta(light);
  return pack;
}

SpotLightPack spot_pack(const Light& light) {
  SpotLightPack pack{};
  pack.light.position = point4(light.position);
  pack.light.direction = point4(world_direction(light));
  pack.light.colour = point4(light.color);
  pack.light.intensity = light.intensity;
  pack.light.cos_cutoff = half_angle_cosine(light.cutoff);
  pack.light.cos_outer_cutoff = half_angle_cosine(light.outer_cutoff);
  pack.light.linear_factor = light.linear_factor;
  pack.light.constant_factor = light.constant_factor;
  pack.light.quadratic_factor = light.quadratic_factor;
  pack.meta = light_meta(light);
  return pack;
}

PointLightPack point_pack(const Light& light) {
  PointLightPack pack{};
  pack.light.position = point4(light.position);
  pack.light.colour = point4(light.color);
  pack.light.direction = point4(world_direction(light));
  pack.light.intensity = light.intensity;
  pack.light.linear_factor = light.linear_factor;
  // "Phong Point" divides by constant + linear d + quadratic d^2, so the
  // constant term must reach it as for spot lights.
  pack.light.constant_factor = light.constant_factor;
  pack.light.quadratic_factor = light.quadratic_factor;
  pack.meta = light_meta(light);
  return pack;
}

void append_pack(LightPacks& packs, const Light& light) {
  switch (light.type) {
  case 0:
    packs.directional.push_back(dir_pack(light));
    break;
  case 1:
    packs.point.push_back(point_pack(light));
    break;
  case 2:
    packs.spot.push_back(spot_pack(light));
    break;
  default:
    break;
  }
}

} // namespace

glm::vec3 world_direction(const Light& light) {
  const glm::vec3 axis{light.rotation.x, light.rotation.y, light.rotation.z};
  const glm::vec3& v = light.direction;
  // Rotates v by the quaternion without building a matrix. A quarter turn about z has w and z of
  // 0.707; for v = (1, 0, 0), u is (0, 0.707, 0), the bracket is (-0.5, 0.5, 0) and the result is
  // (0, 1, 0). A zero axis leaves v as it is.
  const glm::vec3 u = glm::cross(axis, v);
  return v + 2.0f * (light.rotation.w * u + glm::cross(axis, u));
}

LightPacks pack_lights(const std::vector<SyncRef<Light>>& lights) {
  LightPacks packs;
  for (const auto& ref : lights) {
    // Held across both the test and the packing, so they see the same state of the record, and
    // dropped before the next light is locked.
    const auto reading = ref.lock();
    if (ref.record->light_on) {
      append_pack(packs, *ref.record);
    }
  }
  return packs;
}

CamRenderContainer::CamRenderContainer(Camera& camera_record, Device& device, const PipelineFactory* pipelines)
    : camera(camera_record), passes(std::make_unique<CameraPasses>(device, pipelines)) {}

CamRenderContainer::~CamRenderContainer() {
  // An exception leaving a destructor would end the program, so failures of the passes stop here.
  try {
    // The submitted passes draw into the pass set's targets; let them finish first.
    passes->output();
  } catch (const std::exception& error) {
    get_logger()->error("Camera Container {} Passes Failed: {}", camera.record->id, error.what());
  } catch (...) {
    get_logger()->error("Camera Container {} Passes Failed", camera.record->id);
  }
  passes.reset();
  lights.clear();
}

void CamRenderContainer::add_light(Light& light) { lights.emplace_back(light); }

void CamRenderContainer::remove_light(std::uint32_t light_id) {
  // The predicate reads the id through each record, so this must be called while the records still
  // exist. A light added twice loses both references.
  std::erase_if(lights, [light_id](const SyncRef<Light>& ref) {
    const auto reading = ref.lock();
    return ref.record->id == light_id;
  });
}

void CamRenderContainer::build_passes(const std::shared_ptr<CommandList>& commands,
                                      const std::shared_ptr<Texture>& environment,
                                      const std::optional<utils::ImgSize>& largest,
                                      const std::optional<utils::ImgSize>& shown) {
  Camera frame_camera;
  {
    const auto reading = camera.lock();
    // Copied so that the lock is short and later changes to the camera stay out of this frame; the
    // reshaping below also touches only the copy.
    frame_camera = *camera.record;
  }
  const LightPacks packs = pack_lights(lights);
  utils::ImgSize size = frame_camera.dimension;
  if (largest) {
    // Each side is limited on its own: 1920 x 1080 with a largest of 1280 x 1280 is drawn at 1280
    // x 1080.
    size = utils::ImgSize{std::min(size.width, largest->width), std::min(size.height, largest->height)};
  }
  // The size it is drawn at is a matter of detail only: its shape is that of the picture it is shown as.
  this->shown = shown;
  if (shown) {
    frame_camera = camera_shown_at(frame_camera, *shown);
  }
  build_camera_passes(*passes, frame_camera, commands, packs, environment, size);
}

} // namespace ostrel::backend
