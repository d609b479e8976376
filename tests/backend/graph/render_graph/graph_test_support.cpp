#include "graph_test_support.h"

#include <spdlog/sinks/ostream_sink.h>

#include "graph_vs_quad_spv.h"

namespace graph_test {

LogCapture::LogCapture(const std::string& name) : name_(name), out_(std::make_shared<std::ostringstream>()) {
  previous_ = spdlog::get(name_);
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out_);
  sink->set_pattern("%l %v");
  auto logger = std::make_shared<spdlog::logger>(name_, sink);
  logger->set_level(spdlog::level::trace);
  spdlog::drop(name_);
  spdlog::register_logger(logger);
}

LogCapture::~LogCapture() {
  spdlog::drop(name_);
  if (previous_) {
    spdlog::register_logger(previous_);
  }
}

bool LogCapture::contains(const std::string& text) const { return out_->str().find(text) != std::string::npos; }

AttachmentDesc attachments(std::uint32_t colours, std::uint32_t depths, std::uint64_t w, std::uint64_t h) {
  AttachmentDesc desc;
  desc.size = {w, h};
  desc.color_format = utils::pixel::rgba8;
  desc.color_count = colours;
  desc.depth_format = utils::pixel::depth24_stencil8;
  desc.depth_count = depths;
  return desc;
}

void GraphDeviceTest::SetUp() {
  device = std::make_unique<DeviceDX11>();
  ctx = std::make_shared<ImmediateContextImpl>(*device);
}

void GraphDeviceTest::TearDown() {
  ctx.reset();
  device.reset();
}

std::shared_ptr<Texture> GraphDeviceTest::texture(const utils::pixel::Format& format, std::uint32_t w, std::uint32_t h,
                                                  texture::sample_bits samples) {
  TextureDesc desc;
  desc.meta = utils::ImageMetaData({w, h}, format, {});
  desc.samples = samples;
  return ctx->create_texture("graph test", desc, false);
}

std::shared_ptr<Mesh> GraphDeviceTest::quad(float x0, float x1) {
  auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  const float u0 = (x0 + 1.0f) / 2.0f, u1 = (x1 + 1.0f) / 2.0f;
  const std::vector<std::array<float, 3>> pos = {{x0, -1, 0}, {x0, 1, 0}, {x1, 1, 0}, {x1, -1, 0}};
  const std::vector<std::array<float, 2>> uv = {{u0, 1}, {u0, 0}, {u1, 0}, {u1, 1}};
  const std::vector<std::array<std::uint32_t, 3>> tris = {{0, 1, 2}, {0, 2, 3}};
  ctx->update_attribute(mesh->id, &pos, 0, 4, 12, 0);
  ctx->update_attribute(mesh->id, &uv, 0, 4, 8, 3);
  ctx->update_indices(mesh->id, &tris, 4, 12);
  return mesh;
}

std::shared_ptr<GraphicsPipeline> GraphDeviceTest::pipeline(const unsigned char* pixel, std::size_t size,
                                                            std::uint32_t w, std::uint32_t h) {
  ShaderDesc shader;
  shader.vertex.assign(reinterpret_cast<const char*>(graph_vs_quad_spv), graph_vs_quad_spv_size);
  shader.pixel.assign(reinterpret_cast<const char*>(pixel), size);
  PipelineDesc desc;
  desc.shader = ctx->create_shader("graph quad", shader);
  desc.input_layout.attributes = {{2, 0, 0}, {1, 3, 3}};
  desc.viewports = {{0, 0, w, h, 0.0f, 1.0f}};
  desc.target_states.depth_enable = 0;
  return ctx->create_pipeline(desc);
}

} // namespace graph_test
