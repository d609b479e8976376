/*
 * Gives each GPU test its own device and immediate context, and supplies the helpers that build
 * quads, pipelines and views, record one pass and read pixels back. A pass is recorded on a
 * deferred context, submitted and waited for inside record_pass, so read_level0 can follow it
 * directly. TearDown waits for the device, checks the validation count and then destroys the
 * context before the device it was built on.
 */
#include "support/gpu_test.h"

#include <utility>
#include <vector>

#include "backend/device/bound_targets.h"
#include "test_vs_quad_spv.h"

namespace test_support {

void GpuTest::SetUp() {
  device = std::make_unique<DeviceDX11>(DeviceOptions{true});
  ctx = std::make_shared<ImmediateContextImpl>(*device);
}

void GpuTest::TearDown() {
  // GoogleTest calls TearDown even when SetUp failed, so the device may be null here.
  if (device) {
    // Whatever the test drew has run, and not one complaint of the validation layer came of it.
    device->wait_frame(device->end_frame());
    // EXPECT lets the resets below run even when messages were counted.
    EXPECT_EQ(device->debug_messages(), 0u) << "Vulkan validation messages (logged above)";
  }
  ctx.reset();
  device.reset();
}

TextureDesc texture_desc(std::uint32_t w, std::uint32_t h, const utils::pixel::Format& format, bool mips,
                         texture::target_type target) {
  TextureDesc desc;
  desc.generate_mips = mips ? 1 : 0;
  desc.meta = utils::ImageMetaData({w, h}, format, {});
  desc.target = target;
  return desc;
}

// Always spans y from -1 to 1; only x, depth and u vary. v is 0 at the top edge, and passing u0
// greater than u1 mirrors the image.
std::shared_ptr<Mesh> quad_mesh(ImmediateContextImpl& ctx, float x0, float x1, float z, float u0, float u1) {
  auto mesh = ctx.create_mesh(Mesh::draw_mode_std::triangles);
  const std::vector<std::array<float, 3>> pos = {{x0, -1, z}, {x0, 1, z}, {x1, 1, z}, {x1, -1, z}};
  const std::vector<std::array<float, 2>> uv = {{u0, 1}, {u0, 0}, {u1, 0}, {u1, 1}};
  const std::vector<std::array<std::uint32_t, 3>> tris = {{0, 1, 2}, {0, 2, 3}};
  ctx.update_attribute(mesh->id, &pos, 0, 4, 12, 0);
  ctx.update_attribute(mesh->id, &uv, 0, 4, 8, 3);
  ctx.update_indices(mesh->id, &tris, 4, 12);
  return mesh;
}

// The explicit size matters: a binary program contains zero bytes, and a string built from the
// pointer alone would end at the first.
std::string quad_vertex_program() { return {reinterpret_cast<const char*>(test_vs_quad_spv), test_vs_quad_spv_size}; }

std::shared_ptr<GraphicsPipeline> quad_pipeline(ImmediateContextImpl& ctx, const std::string& name,
                                                const unsigned char* pixel, std::size_t size, std::uint32_t w,
                                                std::uint32_t h) {
  ShaderDesc shader;
  shader.vertex = quad_vertex_program();
  shader.pixel.assign(reinterpret_cast<const char*>(pixel), size);
  PipelineDesc desc;
  desc.shader = ctx.create_shader(name, shader);
  // Format, semantic and location, numbered as in ProgramsTest::load: a vec3 POSITION at 0 and a
  // vec2 TEXCOORD at 3, matching what quad_mesh uploads.
  desc.input_layout.attributes = {{2, 0, 0}, {1, 3, 3}};
  desc.viewports = {{0, 0, w, h, 0.0f, 1.0f}};
  // With depth off, the quad's z cannot reject it and the pass needs no depth target.
  desc.target_states.depth_enable = 0;
  return ctx.create_pipeline(desc);
}

com_ptr<platform::ID3D11RenderTargetView> render_target_view(DeviceDX11& device, const Texture& texture) {
  return make_render_target_view(device.native_device(), device.textures.native(texture.id).get());
}

com_ptr<platform::ID3D11DepthStencilView> depth_stencil_view(DeviceDX11& device, const Texture& texture) {
  return make_depth_stencil_view(device.native_device(), device.textures.native(texture.id).get());
}

void record_pass(DeviceDX11& device, const std::shared_ptr<GraphicsPipeline>& pipeline, const PassTargets& targets,
                 const std::function<void(DeferredContextImpl&)>& record) {
  auto deferred = std::static_pointer_cast<DeferredContextImpl>(device.create_deferred_context());
  deferred->begin();
  // Captured by value, so the pipeline lives as long as the context holds this function.
  deferred->set_pipeline_source([pipeline] { return pipeline; });
  auto rtv = render_target_view(device, *targets.colour);
  // Stays null without a depth texture, which binds the colour target alone.
  com_ptr<platform::ID3D11DepthStencilView> dsv;
  if (targets.depth) {
    dsv = depth_stencil_view(device, *targets.depth);
  }
  platform::ID3D11RenderTargetView* views[] = {rtv.get()};
  platform::ID3D11DeviceContext* native = deferred->native_context();
  native->OMSetRenderTargets(1, views, dsv.get());
  // Depth is cleared only together with colour. The stencil value 0 has no effect, as the flags
  // name depth alone.
  if (targets.clear_colour) {
    native->ClearRenderTargetView(rtv.get(), targets.clear_colour->data());
    if (dsv) {
      native->ClearDepthStencilView(dsv.get(), platform::D3D11_CLEAR_DEPTH, targets.clear_depth, 0);
    }
  }
  // Comes before the callback, so that record only has to bind its sets and draw; an empty
  // callback leaves a pass that just clears.
  apply_pipeline(BoundTargets(device.pipelines, device.shaders, device.native_device(), pipeline->id, targets.states),
                 native);
  if (record) {
    record(*deferred);
  }
  deferred->end();
  // Waiting here keeps the local views alive until the submitted work is done.
  deferred->submit().get();
}

std::unique_ptr<utils::Image> read_level0(ImmediateContextImpl& ctx, const Texture& texture) {
  return std::move(ctx.read_image_view(texture.views.at(0)).at(0));
}

const unsigned char* pixel_at(const utils::Image& image, std::uint64_t x, std::uint64_t y) {
  // The pointer refers into the image's own data and is valid only while that image lives.
  return image.data.data() + y * image.meta.step + x * image.meta.format.bytes_per_block;
}

} // namespace test_support
