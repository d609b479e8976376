/*
 * Draws one camera's picture as a chain of passes over one shared colour and depth pair: ambient
 * first, then the lights, then the skybox when there is one. CameraPasses::build settles the
 * target size, makes the ambient and skybox passes from recorder functions and executes each at
 * once, with the light passes added between them. The recorders write constants into binders that
 * are kept from frame to frame, then issue the draws. The targets and latest passes stay in the
 * object, so output can wait for them and drop_picture can wait before letting the pair go.
 */
#include "backend/passes/camera_passes.h"

#include <any>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/device/device.h"
#include "backend/device/map_at.h"
#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "backend/passes/camera_transforms.h"
#include "backend/passes/object_draws.h"
#include "backend/passes/pass_settings.h"
#include "math/transform_math.h"

namespace ostrel::backend {

namespace {

constexpr std::uint32_t kFloatKind = 0;

TextureDesc target_desc(const utils::ImgSize& size, const utils::pixel::Format& format) {
  TextureDesc desc;
  desc.meta = utils::ImageMetaData(size, format, {});
  return desc;
}

// An absent texture only clears its flag: the slot keeps what an earlier material put there, so
// the flags are rewritten for every material. A diffuse texture without an extra one gives {1, 1,
// 0}; neither gives {0, 1, 0}.
void apply_material(AmbientBinder& binder, IDeviceContext<1>& context, const cmd_list::Material& material) {
  binder.set_colour(material.ambient);
  std::uint32_t first = 0;
  if (material.textures[cmd_list::material_diffuse]) {
    binder.set_first_texture(material.textures[cmd_list::material_diffuse],
                             material.samplers[cmd_list::material_diffuse]);
    first = 1;
  }
  std::uint32_t second = 0;
  if (material.textures[cmd_list::material_extra]) {
    binder.set_second_texture(material.textures[cmd_list::material_extra], material.samplers[cmd_list::material_extra]);
    second = 1;
  }
  binder.set_texture_flags({first, 1, second});
  // Bound after the setters, so the draws that follow use this material; the vertex set and its
  // transform stay as they were.
  binder.bind_pixel_set(context);
}

template <std::size_t N>
void upload(IDeviceContext<0>& context, std::uint32_t mesh, const std::vector<std::array<float, N>>& data,
            std::uint32_t location) {
  // The any carries a pointer to the const vector, not a copy of its elements, and an any_cast
  // must name exactly that pointer type. The stride follows N: 12 bytes for three floats, 8 for
  // two.
  const std::vector<std::array<float, N>>* pointer = &data;
  context.update_attribute(mesh, std::any(pointer), kFloatKind, sizeof(float), sizeof(float) * N, location);
}

} // namespace

// Members are initialised in the order the class declares them, so pass_system_ must stay declared
// above light_resources_, which is built from it.
CameraPasses::CameraPasses(Device& device, const PipelineFactory* pipelines)
    : device_(device), pipelines_(pipelines), pass_system_(device.create_render_pass_system()),
      light_resources_(device, pipelines, pass_system_) {
  const auto context = device.create_immediate_context();
  ambient_binder_ = std::make_shared<AmbientBinder>(*context);
  env_binder_ = std::make_shared<EnvMapBinder>(*context);
  skybox_mesh_ = create_skybox_mesh(device);
}

void CameraPasses::make_targets(const utils::ImgSize& size) {
  const auto context = device_.create_immediate_context();
  colour_ = context->create_texture("Material Pass Color", target_desc(size, utils::pixel::rgba8), false);
  depth_ = context->create_texture("Material Pass Depth", target_desc(size, utils::pixel::depth24_stencil8), false);
}

void CameraPasses::build(const Camera& camera, const std::shared_ptr<CommandList>& commands,
                         const LightPackLists& lights, const std::shared_ptr<Texture>& skybox,
                         const std::optional<utils::ImgSize>& size) {
  const utils::ImgSize target_size = size.value_or(camera.dimension);
  // colour_ is null before the first build and after drop_picture, so it is tested before its view
  // is read. The depth target is always remade with the colour one, which is why one size check
  // serves for both.
  if (!colour_ || vector_at(colour_->views, 0).meta.size != target_size) {
    make_targets(target_size);
  }
  RenderPassTargets targets;
  targets.colours = {colour_};
  targets.depth = depth_;

  const auto ambient_pipeline = (*pipelines_)("Custom Color", target_size);
  auto ambient = pass_system_->create_pass(fmt::format("Ambient Pass {}", camera.id),
                                           create_ambient_exec_queue(camera, ambient_binder_, commands),
                                           ambient_pipeline, targets, cleared_opaque_settings());
  // Executed before it is stored: if this throws, ambient_pass_ still holds the pass of the
  // previous build.
  ambient->execute();
  ambient_pass_ = std::move(ambient);

  // Comes after the ambient pass because the light passes compare their depth for equality with
  // the depth that pass wrote.
  light_resources_.add_light_passes(camera, commands, lights, colour_, depth_);

  if (!skybox) {
    // Without this, output would go on waiting for, and env_pass would go on returning, the skybox
    // pass of an earlier frame.
    env_pass_.reset();
    return;
  }
  if (!env_sampler_) {
    env_sampler_ = device_.create_immediate_context()->create_sampler(SamplerDesc{});
  }
  // The texture must be in the binder before the pass executes, since the recorder itself sets
  // only the matrix.
  env_binder_->set_environment(skybox, env_sampler_);
  const auto env_pipeline = (*pipelines_)("Env Map", target_size);
  auto env = pass_system_->create_pass(fmt::format("Env Pass {}", camera.id),
                                       create_env_map_exec(camera, env_binder_, skybox_mesh_), env_pipeline, targets,
                                       PassSettings{});
  env->execute();
  env_pass_ = std::move(env);
}

std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> CameraPasses::output() {
  if (ambient_pass_) {
    ambient_pass_->wait();
  }
  light_resources_.wait_light_passes();
  if (env_pass_) {
    env_pass_->wait();
  }
  return {colour_, depth_};
}

void CameraPasses::drop_picture() {
  // Called for its wait alone. If a pass failed, the exception leaves here and both targets are
  // kept.
  output();
  colour_.reset();
  depth_.reset();
}

void build_camera_passes(CameraPasses& passes, const Camera& camera, const std::shared_ptr<CommandList>& commands,
                         const LightPacks& lights, const std::shared_ptr<Texture>& environment,
                         const std::optional<utils::ImgSize>& size) {
  passes.build(camera, commands, lights, environment, size);
}

PassRecord create_ambient_exec_queue(const Camera& camera, std::shared_ptr<AmbientBinder> binder,
                                     const std::shared_ptr<CommandList>& commands) {
  // The camera is captured by value, so later changes to the caller's camera do not reach the
  // recording. The command list is shared, so it must stay unchanged until it has been walked.
  return [camera, binder = std::move(binder), commands](IDeviceContext<1>& context) {
    binder->begin(context);
    // Gives meshes that precede any material or instance command a binding; they are drawn with
    // whatever the sets held before.
    binder->bind(context);
    visit_commands(*commands,
                   CommandVisitor{
                       [&](const cmd_list::Mesh& mesh) { draw_object_mesh(context, mesh.mesh->id, "ambient pass"); },
                       [&](const cmd_list::Material& material) { apply_material(*binder, context, material); },
                       [&](const Instance& instance) {
                         // The transform stays in force until the next instance command: instance,
                         // mesh, mesh draws both meshes at the same place.
                         binder->set_transform(instance_clip_transform(instance, camera));
                         binder->bind_vertex_set(context);
                       },
                   });
    binder->end();
  };
}

PassRecord create_env_map_exec(const Camera& camera, const std::shared_ptr<EnvMapBinder>& binder,
                               const std::shared_ptr<Mesh>& mesh) {
  return [camera, binder, mesh](IDeviceContext<1>& context) {
    // Projection times view, so a point is moved into camera space first. One matrix serves the
    // whole cube, which has no transform of its own.
    const glm::mat4 view_projection = math::mat4_multiply(camera_projection(camera), compute_camera_view(camera));
    binder->begin(context);
    binder->set_view_projection(view_projection);
    binder->bind(context);
    binder->end();
    context.draw_mesh(mesh->id);
  };
}

std::shared_ptr<Mesh> create_skybox_mesh(Device& device) {
  using V3 = std::array<float, 3>;
  struct Face {
    std::array<V3, 4> corners;
    V3 normal;
  };
  // Corners are listed in a zigzag, so corners 1 and 2 form the diagonal that the face's two
  // triangles share.
  static constexpr std::array<Face, 6> kFaces{{
      {{{{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}}, {0, 0, 1}},
      {{{{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}}, {0, 0, -1}},
      {{{{-1, -1, 1}, {-1, 1, 1}, {-1, -1, -1}, {-1, 1, -1}}}, {-1, 0, 0}},
      {{{{1, -1, 1}, {1, 1, 1}, {1, -1, -1}, {1, 1, -1}}}, {1, 0, 0}},
      {{{{-1, -1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}}, {0, -1, 0}},
      {{{{-1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, -1}}}, {0, 1, 0}},
  }};
  static constexpr std::array<std::array<float, 2>, 4> kUvs{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};

  std::vector<V3> positions, normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  for (std::uint32_t f = 0; f < kFaces.size(); ++f) {
    for (std::size_t i = 0; i < 4; ++i) {
      positions.push_back(kFaces[f].corners[i]);
      normals.push_back(kFaces[f].normal);
      uvs.push_back(kUvs[i]);
    }
    // Vertices are not shared between faces because each face has its own normal. Face 1 starts at
    // vertex 4 and gives triangles {4, 5, 6} and {6, 5, 7}.
    const std::uint32_t b = f * 4;
    triangles.push_back({b, b + 1, b + 2});
    triangles.push_back({b + 2, b + 1, b + 3});
  }

  const auto context = device.create_immediate_context();
  auto mesh = context->create_mesh(Mesh::draw_mode_std::triangles);
  upload(*context, mesh->id, positions, 0);
  upload(*context, mesh->id, normals, 1);
  upload(*context, mesh->id, uvs, 2);
  // Passed as a pointer inside the any, like the attributes in upload; the sizes are 4 bytes per
  // index and 12 per triangle.
  const std::vector<std::array<std::uint32_t, 3>>* indices = &triangles;
  context->update_indices(mesh->id, std::any(indices), sizeof(std::uint32_t), sizeof(std::uint32_t) * 3);
  return mesh;
}

} // namespace ostrel::backend
