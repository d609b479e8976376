/*
 * Copies one texture into another by drawing a quad that covers the target and samples the source,
 * which also rescales when the sizes differ. TextureCopyPass remembers the target and routes by
 * the source's format to a colour or a depth scheduler; both end in submit, which records the draw
 * into a render pass and starts it. Each scheduler keeps its shader, quad, binder and latest pass,
 * and a pipeline for the last target size. Copying does not wait for the result: execute does
 * that, for the kind of copy made last.
 */
#include "backend/passes/texture_copy_pass.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/map_at.h"
#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "backend/passes/utility_pipelines.h"
#include "backend/shaders/copy_shaders.h"

namespace ostrel::backend {

namespace {

// The matrix and the source can both use register 0 because they live in different descriptor
// sets, one per shader stage.
constexpr std::uint32_t kMatrixRegister = 0;
constexpr std::uint32_t kSourceRegister = 0;
constexpr std::uint32_t kSamplerRegister = 1;
constexpr const char* kPassName = "Render Pass";

// The quad's corners are already in clip space, so the vertex program's matrix has to leave them
// unchanged.
constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::span<const std::byte> identity_bytes() { return std::as_bytes(std::span(kIdentity)); }

std::shared_ptr<IDescriptorSet> make_set(internal::ImmediateCtx& context, std::int32_t stage) {
  auto set = context.create_descriptor_set();
  set->set_use_base_slot(false);
  set->set_stages({stage});
  return set;
}

// Vertex 0 is the target's top-left corner at texture coordinate (0, 0).
std::shared_ptr<Mesh> make_quad(IDeviceContext<0>& context) {
  auto quad = context.create_mesh(Mesh::draw_mode_std::triangles);
  // The corners span -1 to 1 on both axes, which fills the target whatever its size.
  const std::vector<std::array<float, 3>> positions = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
  const std::vector<std::array<float, 3>> normals(4, {0, 0, 1});
  const std::vector<std::array<float, 2>> uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Two triangles that share the diagonal from vertex 0 to vertex 2.
  const std::vector<std::array<std::uint32_t, 3>> indices = {{0, 1, 2}, {2, 3, 0}};
  // The 12 and 8 in these calls match the bytes of one element, three or two 4-byte floats, and
  // have to follow any change of the element types above.
  context.update_attribute(quad->id, &positions, 0, 4, 12, 0);
  context.update_attribute(quad->id, &normals, 0, 4, 12, 2);
  context.update_attribute(quad->id, &uvs, 0, 4, 8, 3);
  context.update_indices(quad->id, &indices, 4, 12);
  return quad;
}

// A 2D 8-bit RGBA colour texture of `size`.
std::shared_ptr<Texture> make_colour_target(Device& device, const std::string& name, const utils::ImgSize& size) {
  TextureDesc desc;
  desc.meta = utils::ImageMetaData(size, utils::pixel::rgba8, {});
  desc.target = texture::target_type::texture_2D;
  desc.samples = texture::sample_bits::one;
  return device.create_immediate_context()->create_texture(name, desc, false);
}

bool same_size(const Texture& texture, const utils::ImgSize& size) {
  return vector_at(texture.views, 0).meta.size == size;
}

PassSettings copy_settings(const std::optional<tex_utils::TextureCopyPass::Blend>& blend) {
  PassSettings settings;
  // A blended copy draws over what the destination holds.
  settings.clear_color_set = !(blend && blend->enable);
  settings.clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
  settings.clear_depth = 1.0;
  // Depth is cleared even for a blended copy. The quad lies at z = 0, so it passes the less-than
  // test against 1.0 everywhere.
  settings.clear_depth_set = true;
  settings.clear_stencil = 0;
  settings.clear_stencil_set = true;
  // Without a blend argument these settings keep their defaults. A blend whose enable is false
  // still sets them, but the colour is cleared as in a plain copy.
  if (blend) {
    settings.own_blend_depth = true;
    settings.blend_enable = blend->enable;
    settings.src_color_factor = blend->src_color;
    settings.dst_color_factor = blend->dst_color;
    settings.src_alpha_factor = blend->src_alpha;
    settings.dst_alpha_factor = blend->dst_alpha;
    settings.depth_compare = compare_less;
    settings.depth_enable = true;
  }
  return settings;
}

} // namespace

TextureBinder::TextureBinder(internal::ImmediateCtx& context)
    : vertex_set(make_set(context, vertex_stage)), pixel_set(make_set(context, pixel_stage)) {
  // Set once here and kept for later copies; recording a copy replaces only the texture and the
  // matrix.
  pixel_set->set_sampler(kSamplerRegister, context.create_sampler(SamplerDesc{}));
  // Nothing is attached yet, so this goes through the immediate context.
  vertex_set->set_buffer(kMatrixRegister, identity_bytes());
}

namespace tex_utils {

class TextureCopyPass::Impl {
public:
  explicit Impl(Device& device)
      : device(device), pass_system(device.create_render_pass_system()), colour(*this), depth(*this) {}

  // Routes by the pixel-format kind of the source's first view.
  void copy(const std::shared_ptr<Texture>& source, const std::optional<Blend>& blend) {
    const utils::pixel::format_kind kind = vector_at(source->views, 0).meta.format.kind;
    if (kind == utils::pixel::format_kind::depth || kind == utils::pixel::format_kind::depth_stencil) {
      depth.schedule(source, target, blend);
      // Updated only after schedule returns, so a copy that throws leaves the flag as the last
      // successful one set it.
      last_copy_was_depth = true;
    } else {
      colour.schedule(source, target, blend);
      last_copy_was_depth = false;
    }
  }

  // Has to stay declared before the schedulers: members are initialised in this order, and the
  // schedulers' constructors already read the owner's device.
  Device& device;
  std::shared_ptr<IRenderPassSystem> pass_system;
  CopyPassScheduler colour;
  DepthCopyPassScheduler depth;
  std::shared_ptr<Texture> target;
  // Selects the pass that execute waits for. Before the first copy it points to the colour
  // scheduler, whose pass is still null.
  bool last_copy_was_depth = false;
};

TextureCopyPass::TextureCopyPass(Device& device) : impl_(std::make_unique<Impl>(device)) {}

TextureCopyPass::~TextureCopyPass() = default;

void TextureCopyPass::copy(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& destination,
                           const std::optional<Blend>& blend) {
  // The destination stays referenced as the current target until another one replaces it or
  // release drops it.
  impl_->target = destination;
  impl_->copy(source, blend);
}

void TextureCopyPass::copy_resized(const std::shared_ptr<Texture>& source, const utils::ImgSize& size) {
  // Reuse is decided by size alone. Two calls for 1280 x 720 share one texture, and a following
  // call for 1920 x 1080 makes a new one.
  if (!impl_->target || !same_size(*impl_->target, size)) {
    impl_->target = make_colour_target(impl_->device, "Texture Copy Target Texture", size);
  }
  impl_->copy(source, std::nullopt);
}

std::shared_ptr<Texture> TextureCopyPass::target() const { return impl_->target; }

void TextureCopyPass::execute() {
  const std::shared_ptr<IRenderPass>& pass = impl_->last_copy_was_depth ? impl_->depth.pass() : impl_->colour.pass();
  // Null before the first copy and after release, when there is nothing to wait for.
  if (pass) {
    pass->wait();
  }
}

// Waits first, so that the last pass is not dropped while it may still run. Shaders, quads and
// pipelines stay, so copying can go on afterwards.
void TextureCopyPass::release() {
  execute();
  impl_->colour.release_pass();
  impl_->depth.release_pass();
  impl_->target.reset();
}

CopyPassScheduler::CopyPassScheduler(TextureCopyPass::Impl& owner)
    : CopyPassScheduler(owner, "Def Shader", copy_pixel_shader_bytecode()) {}

// The colour and depth schedulers share everything built here except the shader's name and its
// pixel program.
CopyPassScheduler::CopyPassScheduler(TextureCopyPass::Impl& owner, const std::string& shader_name,
                                     const std::string& pixel_program)
    : owner_(&owner) {
  const std::shared_ptr<IDeviceContext<0>> context = owner.device.create_immediate_context();
  binder_ = std::make_shared<TextureBinder>(*context);
  ShaderDesc desc;
  // The depth copy's vertex program is the colour copy's.
  desc.vertex = copy_vertex_shader_bytecode();
  desc.pixel = pixel_program;
  shader_ = context->create_shader(shader_name, desc);
  quad_ = make_quad(*context);
}

CopyPassScheduler::~CopyPassScheduler() = default;

const std::shared_ptr<GraphicsPipeline>& CopyPassScheduler::pipeline_for(const utils::ImgSize& size) {
  // Only one pipeline is kept, so copies that alternate between two sizes build a new one each
  // time.
  if (!pipeline_ || !(pipeline_size_ == size)) {
    // Built into a local first: if creation throws, the old pipeline and its recorded size still
    // match.
    auto pipeline = create_pass_pipeline(owner_->device, shader_, size);
    pipeline_ = std::move(pipeline);
    pipeline_size_ = size;
  }
  return pipeline_;
}

void CopyPassScheduler::schedule(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& destination,
                                 const std::optional<TextureCopyPass::Blend>& blend) {
  submit(source, destination, nullptr, blend);
}

void CopyPassScheduler::submit(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& colour,
                               const std::shared_ptr<Texture>& depth,
                               const std::optional<TextureCopyPass::Blend>& blend) {
  // A depth destination decides the size, since the colour texture beside it is only made to fit.
  const std::shared_ptr<Texture>& sized_by = depth ? depth : colour;
  const std::shared_ptr<GraphicsPipeline>& pipeline = pipeline_for(vector_at(sized_by->views, 0).meta.size);
  RenderPassTargets targets;
  targets.colours = {colour};
  if (depth) {
    targets.depth = depth;
  }
  // Capturing the shared pointers by value keeps the source, the quad and the sets alive for as
  // long as the pass holds this record.
  auto record = [binder = binder_, source, quad = quad_](IDeviceContext<1>& context) {
    // Attached before any value is set, so that the updates below go through the context being
    // recorded and not the immediate one.
    binder->vertex_set->attach(&context);
    binder->pixel_set->attach(&context);
    try {
      binder->pixel_set->set_texture(kSourceRegister, source);
      binder->vertex_set->set_buffer(kMatrixRegister, identity_bytes());
      // Slot 0 takes the vertex set and slot 1 the pixel set.
      context.bind_descriptor_set(0, binder->vertex_set);
      context.bind_descriptor_set(1, binder->pixel_set);
      context.draw_mesh(quad->id);
    } catch (...) {
      // The sets must not keep a context whose recording is dropped.
      binder->vertex_set->detach();
      binder->pixel_set->detach();
      throw;
    }
    binder->vertex_set->detach();
    binder->pixel_set->detach();
  };
  // The previous pass is replaced without being waited for; a caller that needs it finished calls
  // execute before the next copy.
  pass_ = owner_->pass_system->create_pass(kPassName, record, pipeline, targets, copy_settings(blend));
  pass_->execute();
}

DepthCopyPassScheduler::DepthCopyPassScheduler(TextureCopyPass::Impl& owner)
    : CopyPassScheduler(owner, "Depth Def Shader", depth_copy_pixel_shader_bytecode()) {}

// Here the destination is the depth attachment, and the pass gets a private colour texture beside
// it. That texture is kept between calls and remade when the destination's size changes, so that
// both attachments stay equal in size.
void DepthCopyPassScheduler::schedule(const std::shared_ptr<Texture>& source,
                                      const std::shared_ptr<Texture>& destination,
                                      const std::optional<TextureCopyPass::Blend>& blend) {
  const utils::ImgSize size = vector_at(destination->views, 0).meta.size;
  if (!associated_colour_ || !same_size(*associated_colour_, size)) {
    associated_colour_ = make_colour_target(owner_->device, "Associate Col Name", size);
  }
  submit(source, associated_colour_, destination, blend);
}

} // namespace tex_utils
} // namespace ostrel::backend
