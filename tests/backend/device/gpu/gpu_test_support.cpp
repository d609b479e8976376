#include "gpu_test_support.h"

#include <spdlog/sinks/ostream_sink.h>

#include "backend/device/creation_helpers.h"
#include "backend/device/logger.h"
#include "ps_const_spv.h"
#include "vs_quad_spv.h"

namespace device_gpu_test {

utils::Image pattern(std::uint32_t w, std::uint32_t h, unsigned salt, const utils::pixel::Format& format) {
  utils::Image image({w, h}, format);
  const std::uint32_t bpp = format.bytes_per_block;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < bpp; ++c) {
        image.data[y * image.meta.step + x * bpp + c] = static_cast<unsigned char>(x * 3 + y * 7 + c * 50 + salt);
      }
    }
  }
  return image;
}

const unsigned char* pixel_at(const utils::Image& image, std::uint64_t x, std::uint64_t y) {
  return image.data.data() + y * image.meta.step + x * image.meta.format.bytes_per_block;
}

TextureDesc texture_desc(std::uint32_t w, std::uint32_t h, const utils::pixel::Format& format, bool mips,
                         texture::target_type target) {
  TextureDesc desc;
  desc.generate_mips = mips ? 1 : 0;
  desc.meta = utils::ImageMetaData({w, h}, format, {});
  desc.target = target;
  return desc;
}

LogCapture::LogCapture() : out_(std::make_shared<std::ostringstream>()) {
  previous_ = get_device_logger();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out_);
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("device", sink);
  logger->set_level(spdlog::level::debug);
  spdlog::drop("device");
  spdlog::register_logger(logger);
}

LogCapture::~LogCapture() {
  spdlog::drop("device");
  if (previous_) {
    spdlog::register_logger(previous_);
  }
}

bool LogCapture::contains(const std::string& text) const { return out_->str().find(text) != std::string::npos; }

void DeviceTest::SetUp() {
  device = std::make_unique<DeviceDX11>();
  ctx = std::make_shared<ImmediateContextImpl>(*device);
}

void DeviceTest::TearDown() {
  ctx.reset();
  device.reset();
}

std::shared_ptr<Mesh> DeviceTest::make_quad() {
  auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  const std::vector<std::array<float, 3>> pos = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
  const std::vector<std::array<float, 2>> uv = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  const std::vector<std::array<std::uint32_t, 3>> tris = {{0, 1, 2}, {0, 2, 3}};
  ctx->update_attribute(mesh->id, &pos, 0, 4, 12, 0);
  ctx->update_attribute(mesh->id, &uv, 0, 4, 8, 3);
  ctx->update_indices(mesh->id, &tris, 4, 12);
  return mesh;
}

std::shared_ptr<GraphicsPipeline> DeviceTest::make_pipeline(const unsigned char* pixel, std::size_t size,
                                                            std::uint32_t w, std::uint32_t h) {
  ShaderDesc shader_desc;
  shader_desc.vertex.assign(reinterpret_cast<const char*>(vs_quad_spv), vs_quad_spv_size);
  shader_desc.pixel.assign(reinterpret_cast<const char*>(pixel), size);
  PipelineDesc desc;
  desc.shader = ctx->create_shader("quad", shader_desc);
  desc.input_layout.attributes = {{2, 0, 0}, {1, 3, 3}};
  desc.viewports = {{0, 0, w, h, 0.0f, 1.0f}};
  desc.target_states.depth_enable = 0;
  return ctx->create_pipeline(desc);
}

void DeviceTest::draw_into(const std::shared_ptr<Texture>& target, const std::shared_ptr<GraphicsPipeline>& pipeline,
                           const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<IDescriptorSet>& set) {
  auto deferred = std::static_pointer_cast<DeferredContextImpl>(device->create_deferred_context());
  deferred->begin();
  deferred->set_pipeline_source([pipeline] { return pipeline; });
  auto rtv = make_render_target_view(device->native_device(), device->textures.native(target->id).get());
  platform::ID3D11RenderTargetView* views[] = {rtv.get()};
  deferred->native_context()->OMSetRenderTargets(1, views, nullptr);
  const float clear[4] = {0, 0, 0, 0};
  deferred->native_context()->ClearRenderTargetView(rtv.get(), clear);
  apply_pipeline(BoundTargets(device->pipelines, device->shaders, device->native_device(), pipeline->id),
                 deferred->native_context());
  if (set) {
    deferred->bind_descriptor_set(0, set);
  }
  deferred->draw_mesh(mesh->id);
  deferred->end();
  deferred->submit().get();
}

} // namespace device_gpu_test
