/*
 * Turns a list of mesh and instance commands into an image of id colours and answers which mesh
 * lies under a window point. Commands gather in a shared list while recording is enabled;
 * selection_pass hands that list, the binder and a copy of the camera to a PickExecutor, which
 * records the draws, and then empties the list. pick waits for that pass, reads one texel and
 * turns its four bytes back into a mesh index. Both halves depend on the same id step: the
 * executor counts up by it and pick divides by it. An answer therefore describes the last
 * selection_pass, not commands added since.
 */
#include "backend/passes/pickup_system.h"

#include <algorithm>
#include <string>
#include <utility>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/map_at.h"
#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "backend/passes/ambient_binder.h"
#include "backend/passes/camera_transforms.h"
#include "backend/passes/object_draws.h"
#include "backend/passes/utility_pipelines.h"
#include "backend/shaders/pick_shaders.h"
#include "math/transform_math.h"

namespace ostrel::backend {

namespace {

constexpr const char* kPassName = "Pickup Pass Name";

std::shared_ptr<Texture> make_target(Device& device, const std::string& name, const utils::pixel::Format& format,
                                     bool mips) {
  TextureDesc desc;
  desc.generate_mips = mips ? 1 : 0;
  desc.meta = utils::ImageMetaData({PickupSystem::Impl::target_size, PickupSystem::Impl::target_size}, format, {});
  desc.target = texture::target_type::texture_2D;
  desc.samples = texture::sample_bits::one;
  return device.create_immediate_context()->create_texture(name, desc, false);
}

glm::mat4 scale_matrix(const glm::vec3& s) {
  glm::mat4 m(1.0f);
  m[0][0] = s.x;
  m[1][1] = s.y;
  m[2][2] = s.z;
  return m;
}

// Translation times rotation times scale, so a vertex is scaled about the mesh's own origin before
// it is turned and moved. With scale 2, no rotation and position x = 5, a vertex at x = 1 lands at
// 1 * 2 + 5 = 7.
glm::mat4 model_matrix(const Instance& instance) {
  return math::mat4_multiply(
      math::mat4_multiply(math::translate(glm::mat4(1.0f), instance.position), math::mat4_from_quat(instance.rotation)),
      scale_matrix(instance.scale));
}

// Draws every mesh command in its id colour, each at the last instance's
// transform.
class PickExecutor {
public:
  PickExecutor(std::shared_ptr<AmbientBinder> binder, const Camera& camera, std::shared_ptr<const CommandList> commands,
               std::uint32_t step)
      : binder_(std::move(binder)), camera_(camera), commands_(std::move(commands)), step_(step) {}

  void operator()(IDeviceContext<1>& context) const {
    // The projection the camera's image is drawn with, so that a point picks what it shows; its
    // depth mapped to 0..1, so that nothing between the near plane and the camera's view is lost.
    const glm::mat4 view = compute_camera_view(camera_);
    const glm::mat4 projection = math::mat4_multiply(depth_range_matrix(), camera_projection(camera_));
    binder_->begin(context);
    try {
      binder_->bind(context);
      // Projection times view is computed once per pass; each instance command then only
      // multiplies its model matrix on the right.
      walk(context, math::mat4_multiply(projection, view));
    } catch (...) {
      // The sets must not keep a context whose recording is dropped.
      binder_->end();
      throw;
    }
    binder_->end();
  }

private:
  void walk(IDeviceContext<1>& context, const glm::mat4& view_projection) const {
    // Ids start at one step rather than 0, because 0 is what the cleared target holds. With a step
    // of 50 the first three meshes get 50, 100 and 150.
    std::uint32_t next_id = step_;
    // List order matters: an instance sets the transform for the meshes after it, until the next
    // instance replaces it.
    visit_commands(*commands_,
                   CommandVisitor{
                       [&](const cmd_list::Mesh& mesh) {
                         binder_->set_colour(PickupSystem::Impl::id_colour(next_id));
                         // Every mesh command uses up an id, even when several share one instance,
                         // so the index pick returns counts meshes and not instances.
                         next_id += step_;
                         draw_object_mesh(context, mesh.mesh->id, "pick pass");
                       },
                       [&](const Instance& instance) {
                         binder_->set_transform(math::mat4_multiply(view_projection, model_matrix(instance)));
                       },
                   });
  }

  std::shared_ptr<AmbientBinder> binder_;
  // Held by value, so the executor does not depend on the caller's camera staying alive or
  // unchanged.
  Camera camera_;
  std::shared_ptr<const CommandList> commands_;
  std::uint32_t step_;
};

} // namespace

PickupSystem::PickupSystem(Device& device, const std::shared_ptr<PipelineResources>& pipelines)
    : impl_(std::make_unique<Impl>(device, pipelines)) {}

PickupSystem::~PickupSystem() = default;

void PickupSystem::add_mesh(const std::shared_ptr<MeshWrapper>& mesh) { impl_->add_mesh(mesh); }

void PickupSystem::add_instance(const Instance& instance) { impl_->add_instance(instance); }

// Switching off keeps the commands already collected; discard is what removes them.
void PickupSystem::set_enabled(bool enabled) { impl_->enabled = enabled; }

void PickupSystem::discard() { impl_->commands()->clear(); }

void PickupSystem::selection_pass(const Camera& camera) { impl_->selection_pass(camera); }

std::optional<std::uint32_t> PickupSystem::pick(double x, double y, const utils::ImgSize& window) {
  const auto width = static_cast<double>(window.width);
  const auto height = static_cast<double>(window.height);
  // The edges are excluded because they map one past the target: y = 0 gives row 500 and x = width
  // gives column 500, while the last index is 499. A window of zero size fails the test too, so
  // the divisions by its size further on are not reached from here.
  if (x > 0.0 && y > 0.0 && x < width && y < height) {
    return impl_->pick(x, y, window);
  }
  return std::nullopt;
}

PickupSystem::Impl::Impl(Device& device, std::shared_ptr<PipelineResources> pipelines)
    : device_(device), pipelines_(std::move(pipelines)), pipeline_(create_pick_pipeline(device)),
      commands_(std::make_shared<CommandList>()),
      colour_target_(make_target(device, "Pickup Col", utils::pixel::rgba8, false)),
      depth_target_(make_target(device, "Pickup Dep", utils::pixel::depth24_stencil8, true)),
      binder_(std::make_shared<AmbientBinder>(*device.create_immediate_context())) {
  // The pass binds the sets before it writes any constant; buffers made by
  // those first writes would miss that binding, and the first pick pass would
  // draw nothing.
  binder_->set_transform(glm::mat4(1.0f));
  binder_->set_colour(glm::vec4(0.0f));
}

PickupSystem::Impl::~Impl() = default;

// The pipeline is sized for the target and not for the window, so a window resize leaves it
// usable; pick scales the point instead.
std::shared_ptr<GraphicsPipeline> PickupSystem::Impl::create_pick_pipeline(Device& device) {
  ShaderDesc desc;
  desc.vertex = pickup_vertex_shader_bytecode();
  desc.pixel = pickup_pixel_shader_bytecode();
  const std::shared_ptr<Shader> shader = device.create_immediate_context()->create_shader("Pick Shader", desc);
  return create_pass_pipeline(device, shader, {target_size, target_size});
}

void PickupSystem::Impl::add_mesh(const std::shared_ptr<MeshWrapper>& mesh) {
  // The wrapper is dereferenced only while recording is enabled, and must not be null then.
  if (enabled) {
    commands_->add_mesh(cmd_list::Mesh{mesh->mesh, mesh->dynamic});
  }
}

void PickupSystem::Impl::add_instance(const Instance& instance) {
  if (enabled) {
    commands_->add_instance(instance);
  }
}

void PickupSystem::Impl::selection_pass(const Camera& camera) {
  // Successive passes share the binder and both targets, so the previous pass has to finish with
  // them before they are written again.
  if (pass_) {
    pass_->wait();
  }
  const std::shared_ptr<IRenderPassSystem> passes = device_.create_render_pass_system();
  RenderPassTargets targets;
  targets.colours = {colour_target_};
  targets.depth = depth_target_;
  PassSettings settings;
  settings.clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
  settings.clear_color_set = true;
  settings.clear_depth = 1.0;
  settings.clear_depth_set = true;
  settings.clear_stencil_set = false;
  // The list is read while the pass records, so it can be emptied after.
  pass_ = passes->create_pass(kPassName, PickExecutor(binder_, camera, commands_, step_), pipeline_, targets, settings);
  pass_->execute();
  commands_->clear();
}

std::optional<std::uint32_t> PickupSystem::Impl::pick(double x, double y, const utils::ImgSize& window) {
  const ImageView& view = vector_at(colour_target_->views, 0);
  const auto view_width = static_cast<double>(view.meta.size.width);
  const auto view_height = static_cast<double>(view.meta.size.height);
  // Truncation picks the texel. For a 1000 x 800 window, the point (250, 200) gives column 500 /
  // 1000 * 250 = 125 and row 500 - 500 / 800 * 200 = 375.
  const auto column = static_cast<std::int32_t>(view_width / static_cast<double>(window.width) * x);
  const auto row = static_cast<std::int32_t>(view_height - view_height / static_cast<double>(window.height) * y);
  // Reading before the pass has run would give the previous cycle's image.
  if (pass_) {
    pass_->wait();
  }
  const ImageList pixels = device_.create_immediate_context()->read_sub_texture(
      view, {static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row), 0}, 1, 1, 1);
  const utils::Image& image = *vector_at(pixels, 0);
  std::uint32_t largest = 0;
  // The bound skips an incomplete trailing texel, and empty data leaves the id at 0, which reads
  // as no mesh.
  for (std::size_t i = 0; i + 4 <= image.data.size(); i += 4) {
    // Must mirror the byte order of id_colour. Bytes 0, 0, 1, 44 give 1 * 256 + 44 = 300, the
    // sixth mesh.
    const std::uint32_t id = (std::uint32_t{image.data[i]} << 24) | (std::uint32_t{image.data[i + 1]} << 16) |
                             (std::uint32_t{image.data[i + 2]} << 8) | std::uint32_t{image.data[i + 3]};
    largest = std::max(largest, id);
  }
  // Tested before the subtraction below, which would wrap around for an unsigned 0.
  if (largest == 0) {
    return std::nullopt;
  }
  // Undoes the numbering of the walk: 50 gives 0, and 150 gives (150 - 50) / 50 = 2.
  return (largest - step_) / step_;
}

// Dividing by 255 lets an 8-bit normalised channel store exactly the byte that was put in. Id 300
// becomes (0, 0, 1 / 255, 44 / 255).
glm::vec4 PickupSystem::Impl::id_colour(std::uint32_t id) {
  return glm::vec4(static_cast<float>((id >> 24) & 0xffu), static_cast<float>((id >> 16) & 0xffu),
                   static_cast<float>((id >> 8) & 0xffu), static_cast<float>(id & 0xffu)) /
         255.0f;
}

} // namespace ostrel::backend
