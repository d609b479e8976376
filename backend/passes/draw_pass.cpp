/*
 * Draws a queue of transform, material and mesh commands over a colour and depth pair supplied by
 * the caller. DrawPass holds the targets, blend state, clear values and pipeline; add_pass turns
 * them and a queue into a pass, submit executes it and output waits for it. While the pass
 * records, CmdData::flush hands each command to a handler that either writes a constant into the
 * binder's sets or draws. set_targets comes before add_pass, and submit before output.
 */
#include "backend/passes/draw_pass.h"

#include <span>
#include <type_traits>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/map_at.h"
#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "backend/passes/camera_transforms.h"
#include "backend/passes/object_draws.h"
#include "backend/shaders/draw_shaders.h"

namespace ostrel::backend {

namespace {

// Both registers can be 0 because the matrix and the colour live in separate sets, each bound to
// its own shader stage.
constexpr std::uint32_t kMatrixRegister = 0;
constexpr std::uint32_t kColourRegister = 0;
constexpr const char* kPassName = "Draw Pass";

// The span points into the value itself, so the value must stay alive until the bytes have been
// read.
template <class T> std::span<const std::byte> bytes_of(const T& value) { return std::as_bytes(std::span(&value, 1)); }

std::shared_ptr<IDescriptorSet> make_set(internal::ImmediateCtx& context, std::int32_t stage) {
  auto set = context.create_descriptor_set();
  set->set_use_base_slot(false);
  set->set_stages({stage});
  return set;
}

} // namespace

void CmdData::flush() {
  // Taken out first so the queue is empty however the handlers end.
  std::vector<Command> queued = std::move(commands);
  // A moved-from vector is valid but its contents are unspecified; clearing makes it surely empty.
  // Commands a handler adds while the flush runs wait for the next one.
  commands.clear();
  // Order matters, since a mesh is drawn with the latest transform and material. If a handler
  // throws, the commands after it are discarded with the local queue.
  for (Command& command : queued) {
    if (command.valueless_by_exception()) {
      throw std::bad_variant_access();
    }
    std::visit(
        [this](auto&& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, SRT>) {
            transform_handler(std::move(value));
          } else if constexpr (std::is_same_v<T, draw_cmds::Material>) {
            material_handler(std::move(value));
          } else {
            // Takes every alternative that is neither SRT nor Material, so a new command type
            // needs a branch of its own above.
            mesh_handler(std::move(value));
          }
        },
        std::move(command));
  }
}

namespace draw {

AmbientBinder::AmbientBinder(internal::ImmediateCtx& context)
    : vertex_set_(make_set(context, vertex_stage)), pixel_set_(make_set(context, pixel_stage)) {
  // The pass binds the sets before it writes any constant; buffers made by
  // those first writes would miss that binding. Nothing is attached yet, so
  // these go through the immediate context.
  const glm::mat4 transform(1.0f);
  const glm::vec4 colour(0.0f);
  vertex_set_->set_buffer(kMatrixRegister, bytes_of(transform));
  pixel_set_->set_buffer(kColourRegister, bytes_of(colour));
}

// The sets hold the context's address from here on, so each begin needs an end before that context
// goes away.
void AmbientBinder::begin(IDeviceContext<1>& context) {
  vertex_set_->attach(&context);
  pixel_set_->attach(&context);
}

void AmbientBinder::end() {
  vertex_set_->detach();
  pixel_set_->detach();
}

void AmbientBinder::bind(IDeviceContext<1>& context) {
  context.bind_descriptor_set(0, pixel_set_);
  context.bind_descriptor_set(0, vertex_set_);
}

glm::mat4 clip_transform(const SRT& srt, const Camera3D& camera) {
  // Through the camera passes' own transform, so the drawing lands on the
  // camera's picture to the bit.
  Camera view;
  // These eight fields are all that instance_clip_transform reads from a camera; if it comes to
  // read another, it must be copied here too.
  view.fovy = camera.fovy;
  view.near_plane = camera.near_plane;
  view.far_plane = camera.far_plane;
  view.up_vector = camera.up_vector;
  view.front_vector = camera.front_vector;
  // The aspect comes from the camera's own width and height, not from the size of the target being
  // drawn on.
  view.dimension = {camera.width, camera.height};
  view.position = camera.position;
  view.rotation = camera.rotation;
  return instance_clip_transform(Instance{srt.position, srt.scale, srt.rotation}, view);
}

std::function<void(IDeviceContext<1>&)> create_ambient_exec_queue(const Camera3D& camera,
                                                                  std::shared_ptr<AmbientBinder> binder,
                                                                  std::shared_ptr<CmdData> commands) {
  return [camera, binder = std::move(binder), commands = std::move(commands)](IDeviceContext<1>& context) {
    binder->begin(context);
    try {
      // The only bind of the recording: the handlers below write constants without binding again,
      // so they rely on the buffers made in the binder's constructor.
      binder->bind(context);
      // The handlers refer to this recording's context and captures, so they serve only the flush
      // below and are assigned anew on each run.
      commands->transform_handler = [&binder, &camera](SRT&& srt) {
        const glm::mat4 transform = clip_transform(srt, camera);
        binder->vertex_set()->set_buffer(kMatrixRegister, bytes_of(transform));
      };
      commands->material_handler = [&binder](draw_cmds::Material&& material) {
        binder->pixel_set()->set_buffer(kColourRegister, bytes_of(material.colour));
      };
      commands->mesh_handler = [&context](draw_cmds::Mesh&& mesh) {
        draw_object_mesh(context, mesh.mesh->id, "draw pass");
      };
      commands->flush();
    } catch (...) {
      // The sets must not keep a context whose recording is dropped.
      binder->end();
      throw;
    }
    binder->end();
  };
}

DrawPass::DrawPass(Device& device) : device_(device), pass_system_(device.create_render_pass_system()) {
  const std::shared_ptr<IDeviceContext<0>> context = device.create_immediate_context();
  binder_ = std::make_shared<AmbientBinder>(*context);
  ShaderDesc desc;
  desc.vertex = draw_vertex_shader_bytecode();
  desc.pixel = draw_pixel_shader_bytecode();
  shader_ = context->create_shader("Draw Shader", desc);
}

DrawPass::~DrawPass() = default;

void DrawPass::set_targets(const std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>>& targets) {
  colour_target_ = targets.first;
  depth_target_ = targets.second;
  // The colour target must not be null and needs at least one view, because its first view gives
  // the size.
  const utils::ImgSize size = vector_at(colour_target_->views, 0).meta.size;
  // The viewport is the only part of the pipeline taken from the targets, so new textures of the
  // same size keep the pipeline.
  if (!pipeline_ || !(pipeline_size_ == size)) {
    pipeline_size_ = size;
    build_pipeline();
  }
}

void DrawPass::set_blend_state(const BlendDepthState& state) {
  blend_ = state;
  // The blend state is part of the pipeline description, so a change needs a new pipeline even at
  // the same size.
  build_pipeline();
}

void DrawPass::set_clear_values(const std::array<float, 4>& colour, bool colour_set, double depth, bool depth_set,
                                std::uint32_t stencil, bool stencil_set) {
  clears_ = ClearValues{colour, colour_set, depth, depth_set, stencil, stencil_set};
}

void DrawPass::add_pass(const Camera3D& camera, std::shared_ptr<CmdData>&& commands) {
  // With no pipeline built yet there is nothing to draw with: the commands are ignored and pass_
  // stays as it was.
  if (!pipeline_) {
    return;
  }
  // Clear values are read here, so a later set_clear_values counts from the next add_pass.
  PassSettings settings;
  settings.clear_color = clears_.colour;
  settings.clear_color_set = clears_.colour_set;
  settings.clear_depth = clears_.depth;
  settings.clear_depth_set = clears_.depth_set;
  settings.clear_stencil = clears_.stencil;
  settings.clear_stencil_set = clears_.stencil_set;
  RenderPassTargets targets;
  targets.colours = {colour_target_};
  targets.depth = depth_target_;
  pass_ = pass_system_->create_pass(kPassName, create_ambient_exec_queue(camera, binder_, std::move(commands)),
                                    pipeline_, targets, settings);
}

void DrawPass::submit() {
  // The status check lets submit be called again without executing the same pass twice.
  if (pass_ && pass_->status() == RenderPassStatus::not_submitted) {
    pass_->execute();
  }
}

std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> DrawPass::output() {
  if (pass_) {
    pass_->wait();
  }
  return {colour_target_, depth_target_};
}

void DrawPass::build_pipeline() {
  PipelineDesc desc;
  desc.primitive_type = 0;
  desc.input_layout.mode = 0;
  desc.input_layout.attributes = {{2, 0, 0}, {1, 3, 3}};
  // Covers the whole target with depth 0 to 1, the range that clip_transform's depth mapping
  // produces.
  desc.viewports = {{0, 0, static_cast<std::uint32_t>(pipeline_size_.width),
                     static_cast<std::uint32_t>(pipeline_size_.height), 0.0f, 1.0f}};
  desc.shader = shader_;
  desc.rasterizer = RasterizerDesc{0, 0, 0.0f, 0.0f};
  desc.target_states = blend_;
  pipeline_ = device_.create_immediate_context()->create_pipeline(desc);
}

} // namespace draw
} // namespace ostrel::backend
