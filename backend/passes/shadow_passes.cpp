/*
 * Renders a command list from a light's point of view and returns the submitted pass together with
 * the depth texture it fills. Each builder call wraps the binder, the list and a copy of the light
 * pack in a PassRecord; add_pass then takes two square textures from the pool, builds the pass
 * around that record and submits it. Both kinds of light go through record_shadow and differ in
 * their light-space matrix and in whether materials take part. The binder and the list are shared
 * with the caller, not copied.
 */
#include "backend/passes/shadow_passes.h"

#include <utility>

#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "backend/passes/object_draws.h"
#include "backend/passes/pass_settings.h"
#include "math/transform_math.h"

namespace ostrel::backend {

namespace {

constexpr glm::vec4 kShadowColour{0.3f, 0.3f, 0.3f, 1.0f};

TextureDesc square_desc(std::uint32_t size, const utils::pixel::Format& format) {
  TextureDesc desc;
  desc.meta = utils::ImageMetaData(utils::ImgSize{size, size}, format, {});
  return desc;
}

glm::mat4 model_matrix(const Instance& instance) {
  glm::mat4 scale(1.0f);
  scale[0][0] = instance.scale.x;
  scale[1][1] = instance.scale.y;
  scale[2][2] = instance.scale.z;
  return math::mat4_multiply(
      math::mat4_multiply(math::translate(glm::mat4(1.0f), instance.position), math::mat4_from_quat(instance.rotation)),
      scale);
}

// Changes the state for the meshes that follow this material in the list. Colour, texture and
// flags are updated first and the pixel set is bound last.
void apply_material(AmbientBinder& binder, IDeviceContext<1>& context, const cmd_list::Material& material) {
  binder.set_colour(material.ambient);
  const auto& diffuse = material.textures[cmd_list::material_diffuse];
  std::uint32_t diffuse_used = 0;
  if (diffuse) {
    binder.set_first_texture(diffuse, material.samplers[cmd_list::material_diffuse]);
    diffuse_used = 1;
  }
  // Written for every material, with or without a diffuse texture, so that a 1 from an earlier
  // material does not carry over to one that has none.
  binder.set_texture_flags({diffuse_used, 1, 0});
  binder.bind_pixel_set(context);
}

// Both shadow passes; materials are applied only when `use_materials`.
void record_shadow(AmbientBinder& binder, const CommandList& commands, const glm::mat4& light_space, bool use_materials,
                   IDeviceContext<1>& context) {
  binder.begin(context);
  binder.bind(context);
  // This grey holds until a material replaces it; without materials it holds for the whole pass.
  binder.set_colour(kShadowColour);
  const auto draw = [&](const cmd_list::Mesh& mesh) { draw_object_mesh(context, mesh.mesh->id, "shadow pass"); };
  // Applies to the meshes after it, so an instance has to precede its meshes in the list.
  const auto place = [&](const Instance& instance) {
    binder.set_transform(math::mat4_multiply(light_space, model_matrix(instance)));
    binder.bind_vertex_set(context);
  };
  if (use_materials) {
    visit_commands(commands, CommandVisitor{draw, place, [&](const cmd_list::Material& material) {
                                              apply_material(binder, context, material);
                                            }});
  } else {
    // With no handler for materials, the visitor passes over them.
    visit_commands(commands, CommandVisitor{draw, place});
  }
  binder.end();
}

} // namespace

std::uint32_t shadow_map_size(std::int32_t shadow_quality) { return shadow_quality == 0 ? 800 : 1024; }

ShadowPassResult ShadowPassBuilder::add_dir_shadow_pass(const DirLightPack& pack,
                                                        const std::shared_ptr<CommandList>& commands) {
  return add_pass(pack.meta.shadow_quality, create_shadow_exec(binder_, commands, pack));
}

ShadowPassResult ShadowPassBuilder::add_spot_shadow_pass(const SpotLightPack& pack,
                                                         const std::shared_ptr<CommandList>& commands) {
  return add_pass(pack.meta.shadow_quality, create_shadow_exec(binder_, commands, pack));
}

ShadowPassResult ShadowPassBuilder::add_pass(std::int32_t shadow_quality, const PassRecord& record) {
  const std::uint32_t size = shadow_map_size(shadow_quality);
  auto colour = pool_->acquire(square_desc(size, utils::pixel::rgba8));
  auto shadow_map = pool_->acquire(square_desc(size, utils::pixel::depth24_stencil8));
  RenderPassTargets targets;
  targets.colours = {std::move(colour)};
  // Copied where the colour texture was moved, because the caller also receives the shadow map.
  targets.depth = shadow_map;
  // Requested for the same size as the two textures, which follows the light's quality: 800 x 800
  // for quality 0.
  const auto pipeline = (*pipelines_)("Custom Color", utils::ImgSize{size, size});
  auto pass = pass_system_->create_pass("Shadow Pass ", record, pipeline, targets, cleared_opaque_settings());
  pass->execute();
  return {std::move(pass), std::move(shadow_map)};
}

PassRecord create_shadow_exec(std::shared_ptr<AmbientBinder> binder, std::shared_ptr<CommandList> commands,
                              const DirLightPack& pack) {
  // The pack is captured by value, so the matrix computed when the record runs uses the light as
  // it was at this call.
  return [binder = std::move(binder), commands = std::move(commands), pack](IDeviceContext<1>& context) {
    record_shadow(*binder, *commands, directional_light_space_matrix(pack.light), false, context);
  };
}

PassRecord create_shadow_exec(std::shared_ptr<AmbientBinder> binder, std::shared_ptr<CommandList> commands,
                              const SpotLightPack& pack) {
  return [binder = std::move(binder), commands = std::move(commands), pack](IDeviceContext<1>& context) {
    // The spot matrix is built from the whole pack, while the directional one needs the light
    // alone.
    record_shadow(*binder, *commands, spot_light_space_matrix(pack), true, context);
  };
}

} // namespace ostrel::backend
