/*
 * Adds light to an already drawn camera picture, one blended pass per light. Each frame,
 * add_light_passes drops the previous passes, recycles the shadow textures, then makes a shadow
 * pass for each directional or spot light that wants one, followed by the lit pass that uses its
 * map. The exec queue functions only build a record; when it runs, it sets the light on the binder
 * shared by that kind and walks the command list through draw_commands. Lit passes test depth for
 * equality, so the depth target must already hold the same geometry. wait_light_passes covers the
 * latest add_light_passes call.
 */
#include "backend/passes/light_passes.h"

#include <utility>

#include <fmt/format.h>

#include "backend/device/device.h"
#include "backend/device/map_at.h"
#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "backend/passes/camera_transforms.h"
#include "backend/passes/object_draws.h"
#include "math/transform_math.h"

namespace ostrel::backend {

namespace {

enum class LightKind { directional, spot, point };

PassSettings light_settings() {
  PassSettings settings;
  settings.own_blend_depth = true;
  settings.blend_enable = true;
  settings.src_color_factor = blend_one;
  settings.dst_color_factor = blend_one;
  settings.src_alpha_factor = blend_one;
  settings.dst_alpha_factor = blend_one;
  settings.depth_compare = compare_equal;
  settings.depth_enable = true;
  return settings;
}

glm::mat4 scale_matrix(const glm::vec3& s) {
  glm::mat4 m(1.0f);
  m[0][0] = s.x;
  m[1][1] = s.y;
  m[2][2] = s.z;
  return m;
}

// The model matrix scales first, then rotates, then translates. The last matrix is its inverse
// transpose, which keeps normals perpendicular under uneven scale: a scale of (2, 1, 1) multiplies
// a normal's x by 0.5. It needs an invertible model matrix, so no scale component may be zero.
PhongTransforms instance_transforms(const Instance& instance, const Camera& camera) {
  const glm::mat4 model = math::mat4_multiply(
      math::mat4_multiply(math::translate(glm::mat4(1.0f), instance.position), math::mat4_from_quat(instance.rotation)),
      scale_matrix(instance.scale));
  // Must be the ambient pass's clip transform to the bit: depth is compared for equality.
  return {instance_clip_transform(instance, camera), compute_model_view(instance, camera), model,
          math::mat4_inverse(glm::transpose(model))};
}

// The command-list walk the three light kinds share.
template <class Binder>
void draw_commands(Binder& binder, const CommandList& commands, const Camera& camera, LightKind kind,
                   std::int32_t shadow_flag, IDeviceContext<1>& context) {
  const auto draw = [&](const cmd_list::Mesh& mesh) { draw_object_mesh(context, mesh.mesh->id, "light pass"); };
  const auto apply = [&](const cmd_list::Material& material) {
    binder.set_material_constants(material);
    const bool diffuse = material.textures[cmd_list::material_diffuse] != nullptr;
    const bool specular = material.textures[cmd_list::material_specular] != nullptr;
    const bool extra = material.textures[cmd_list::material_extra] != nullptr;
    if (diffuse) {
      binder.set_diffuse_texture(material.textures[cmd_list::material_diffuse],
                                 material.samplers[cmd_list::material_diffuse]);
    }
    if (specular) {
      binder.set_specular_texture(material.textures[cmd_list::material_specular],
                                  material.samplers[cmd_list::material_specular]);
    }
    if (extra) {
      binder.set_extra_texture(material.textures[cmd_list::material_extra],
                               material.samplers[cmd_list::material_extra]);
    }
    if (kind == LightKind::point) {
      binder.set_texture_flags({diffuse || specular ? 1 : 0, 1, extra ? 1 : 0, 0});
    } else {
      // A texture the material lacks is not cleared on the binder; only its 0 here marks it. A
      // material with just a diffuse texture, under a light with a shadow map, gives {1, 0, 0, 1}.
      binder.set_texture_flags({diffuse ? 1 : 0, specular ? 1 : 0, extra ? 1 : 0, shadow_flag});
    }
    binder.bind_material(context);
  };
  const auto place = [&](const Instance& instance) {
    binder.set_transforms(instance_transforms(instance, camera));
    binder.bind_vertex(context);
  };
  // The handlers are passed by position: draw, material, instance. A draw relies on the material
  // and transforms bound before it, so the order of the commands matters.
  visit_commands(commands, CommandVisitor{draw, apply, place});
}

glm::vec4 view_position(const Camera& camera) { return glm::vec4(camera.position, 0.0f); }

} // namespace

// The device and `pipelines` are kept as plain pointers and so must outlive this object, while the
// binders are shared with the records that use them.
LightPassResources::LightPassResources(Device& device, const PipelineFactory* pipelines,
                                       std::shared_ptr<IRenderPassSystem> pass_system)
    : device_(&device), pipelines_(pipelines), pass_system_(std::move(pass_system)), texture_pool_(device) {
  const auto context = device.create_immediate_context();
  ambient_binder_ = std::make_shared<AmbientBinder>(*context);
  dir_binder_ = std::make_shared<PhongDirLight>(*context);
  spot_binder_ = std::make_shared<PhongSpotLight>(*context);
  point_binder_ = std::make_shared<PhongPointLight>(*context);
  shadow_sampler_ = context->create_sampler(SamplerDesc{});
}

std::shared_ptr<IRenderPass> LightPassResources::add_pass(const char* name_format, const Camera& camera,
                                                          std::string_view pipeline, const PassRecord& record,
                                                          const RenderPassTargets& targets) {
  // The targets' size, which may be smaller than the camera's.
  const auto graphics = (*pipelines_)(pipeline, vector_at(targets.colours.front()->views, 0).meta.size);
  // fmt::runtime is needed because the format arrives as a parameter, not as a constant known at
  // compile time. With camera id 3, "Dir Light Pass {}" becomes "Dir Light Pass 3"; directional
  // lights of one camera share that name.
  auto pass = pass_system_->create_pass(fmt::format(fmt::runtime(name_format), camera.id), record, graphics, targets,
                                        light_settings());
  pass->execute();
  light_passes_.push_back(pass);
  return pass;
}

void LightPassResources::add_light_passes(const Camera& camera, const std::shared_ptr<CommandList>& commands,
                                          const LightPackLists& lights, const std::shared_ptr<Texture>& colour,
                                          const std::shared_ptr<Texture>& depth) {
  // A colour target without views fails before the previous frame's passes go.
  vector_at(colour->views, 0);
  shadow_passes_.clear();
  light_passes_.clear();
  // Recycled after the old passes are dropped, since the shadow passes made below may get the same
  // textures again at once.
  texture_pool_.recycle();

  RenderPassTargets targets;
  targets.colours = {colour};
  targets.depth = depth;
  ShadowPassBuilder shadows(&texture_pool_, pass_system_, ambient_binder_, pipelines_);

  for (const auto& pack : lights.directional) {
    std::shared_ptr<Texture> shadow_map;
    if (pack.meta.shadow_enabled) {
      // The shadow pass is made before the lit pass that reads its map. A pooled texture stays
      // taken until the next recycle, so the next light cannot be given the same one.
      auto result = shadows.add_dir_shadow_pass(pack, commands);
      shadow_passes_.push_back(std::move(result.pass));
      shadow_map = std::move(result.shadow_map);
    }
    add_pass("Dir Light Pass {}", camera, "Phong Dir",
             create_dir_light_exec_queue(pack.light, camera, shadow_map, shadow_sampler_, dir_binder_, commands),
             targets);
  }
  for (const auto& pack : lights.spot) {
    std::shared_ptr<Texture> shadow_map;
    if (pack.meta.shadow_enabled) {
      auto result = shadows.add_spot_shadow_pass(pack, commands);
      shadow_passes_.push_back(std::move(result.pass));
      shadow_map = std::move(result.shadow_map);
    }
    add_pass("Light Pass {}", camera, "Phong Spot",
             create_spot_light_exec_queue(pack, camera, shadow_map, shadow_sampler_, spot_binder_, commands), targets);
  }
  // Point lights get no shadow pass, so their records receive a null map and a null sampler.
  for (const auto& pack : lights.point) {
    add_pass("Light Pass {}", camera, "Phong Point",
             create_point_light_exec_queue(pack.light, camera, nullptr, nullptr, point_binder_, commands), targets);
  }
}

void LightPassResources::wait_light_passes() {
  for (const auto& pass : shadow_passes_) {
    pass->wait();
  }
  for (const auto& pass : light_passes_) {
    pass->wait();
  }
}

PassRecord create_dir_light_exec_queue(const PhongDirLight::Light& light, const Camera& camera,
                                       std::shared_ptr<Texture> shadow_map, std::shared_ptr<Sampler> sampler,
                                       std::shared_ptr<PhongDirLight> binder, std::shared_ptr<CommandList> commands) {
  // Light and camera are copied and the shared pointers moved in, so the record does not depend on
  // the caller's arguments staying alive until it runs.
  return [light, camera, shadow_map = std::move(shadow_map), sampler = std::move(sampler), binder = std::move(binder),
          commands = std::move(commands)](IDeviceContext<1>& context) {
    binder->begin(context);
    binder->bind_all(context);
    std::int32_t shadow_flag = 0;
    if (shadow_map) {
      binder->set_shadow_map(shadow_map, sampler);
      shadow_flag = 1;
    }
    // Set inside the record because the binder is shared: another directional light's record may
    // have left its own values there.
    binder->set_light(light);
    binder->set_view_position(view_position(camera));
    draw_commands(*binder, *commands, camera, LightKind::directional, shadow_flag, context);
    binder->end();
  };
}

PassRecord create_spot_light_exec_queue(const SpotLightPack& pack, const Camera& camera,
                                        std::shared_ptr<Texture> shadow_map, std::shared_ptr<Sampler> sampler,
                                        std::shared_ptr<PhongSpotLight> binder, std::shared_ptr<CommandList> commands) {
  return [pack, camera, shadow_map = std::move(shadow_map), sampler = std::move(sampler), binder = std::move(binder),
          commands = std::move(commands)](IDeviceContext<1>& context) {
    binder->begin(context);
    binder->bind_all(context);
    std::int32_t shadow_flag = 0;
    // Both are needed here; with either one null the map is not set and the flag stays 0.
    if (shadow_map && sampler) {
      binder->set_shadow_map(shadow_map, sampler);
      shadow_flag = 1;
    }
    binder->set_light(pack, spot_light_space_matrix(pack));
    binder->set_view_position(view_position(camera));
    draw_commands(*binder, *commands, camera, LightKind::spot, shadow_flag, context);
    binder->end();
  };
}

PassRecord create_point_light_exec_queue(const PhongPointLight::Light& light, const Camera& camera,
                                         std::shared_ptr<Texture> shadow_map, std::shared_ptr<Sampler> sampler,
                                         std::shared_ptr<PhongPointLight> binder,
                                         std::shared_ptr<CommandList> commands) {
  return [light, camera, shadow_map = std::move(shadow_map), sampler = std::move(sampler), binder = std::move(binder),
          commands = std::move(commands)](IDeviceContext<1>& context) {
    binder->begin(context);
    binder->bind_all(context);
    if (shadow_map) {
      binder->set_shadow_map(shadow_map, sampler);
    }
    binder->set_light(light);
    binder->set_view_position(view_position(camera));
    // The 0 only fills the shadow flag parameter, which draw_commands does not read for point
    // lights.
    draw_commands(*binder, *commands, camera, LightKind::point, 0, context);
    binder->end();
  };
}

} // namespace ostrel::backend
