#include "render_pass_test_support.h"

#include <algorithm>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>

#include "backend/device/creation_helpers.h"
#include "rpass_ps_green_spv.h"
#include "rpass_vs_pos_spv.h"

namespace render_pass_test {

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

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> result;
  std::istringstream in(out_->str());
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

bool LogCapture::has_line(const std::string& line) const { return count(line) > 0; }

std::size_t LogCapture::count(const std::string& line) const {
  const std::vector<std::string> all = lines();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
}

void PassTest::SetUp() { make_device(std::thread::hardware_concurrency()); }

void PassTest::make_device(unsigned hardware_threads) {
  TearDown();
  device = std::make_unique<DeviceDX11>(hardware_threads);
  ctx = std::make_shared<ImmediateContextImpl>(*device);
  passes = device->create_render_pass_system();
}

void PassTest::TearDown() {
  passes.reset();
  ctx.reset();
  device.reset();
}

namespace {

TextureDesc desc_of(const utils::pixel::Format& format) {
  TextureDesc desc;
  desc.meta = utils::ImageMetaData({kSize, kSize}, format, {});
  return desc;
}

} // namespace

std::shared_ptr<Texture> PassTest::colour_target(const std::string& name) {
  return ctx->create_texture(name, desc_of(utils::pixel::rgba8), false);
}

std::shared_ptr<Texture> PassTest::depth_target(const std::string& name) {
  return ctx->create_texture(name, desc_of(utils::pixel::depth24_stencil8), false);
}

void PassTest::fill_pattern(const std::shared_ptr<Texture>& texture) {
  utils::Image image({kSize, kSize}, utils::pixel::rgba8);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    image.data[i] = static_cast<unsigned char>(i % 4 == 3 ? 255 : 17 + i % 4);
  }
  ctx->update_texture(texture, image);
}

void PassTest::fill_depth(const std::shared_ptr<Texture>& texture, float depth) {
  auto view = make_depth_stencil_view(device->native_device(), device->textures.native(texture->id).get());
  std::lock_guard lock(device->group.mutex);
  device->group.context->ClearDepthStencilView(view.get(), platform::D3D11_CLEAR_DEPTH, depth, 0);
}

std::shared_ptr<Mesh> PassTest::make_quad(float x0, float x1, float z) {
  auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  const std::vector<std::array<float, 3>> pos = {{x0, -1, z}, {x0, 1, z}, {x1, 1, z}, {x1, -1, z}};
  const std::vector<std::array<float, 2>> uv = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  const std::vector<std::array<std::uint32_t, 3>> tris = {{0, 1, 2}, {0, 2, 3}};
  ctx->update_attribute(mesh->id, &pos, 0, 4, 12, 0);
  ctx->update_attribute(mesh->id, &uv, 0, 4, 8, 3);
  ctx->update_indices(mesh->id, &tris, 4, 12);
  return mesh;
}

std::shared_ptr<GraphicsPipeline> PassTest::green_pipeline() {
  ShaderDesc shader_desc;
  shader_desc.vertex.assign(reinterpret_cast<const char*>(rpass_vs_pos_spv), rpass_vs_pos_spv_size);
  shader_desc.pixel.assign(reinterpret_cast<const char*>(rpass_ps_green_spv), rpass_ps_green_spv_size);
  PipelineDesc desc;
  desc.shader = ctx->create_shader("green", shader_desc);
  desc.input_layout.attributes = {{2, 0, 0}, {1, 3, 3}};
  desc.viewports = {{0, 0, kSize, kSize, 0.0f, 1.0f}};
  desc.target_states.depth_enable = 0;
  return ctx->create_pipeline(desc);
}

std::array<int, 4> PassTest::pixel(const std::shared_ptr<Texture>& texture, std::uint32_t x, std::uint32_t y) {
  const auto image = std::move(ctx->read_image_view(texture->views.at(0)).at(0));
  const unsigned char* p = image->data.data() + y * image->meta.step + x * image->meta.format.bytes_per_block;
  return {p[0], p[1], p[2], p[3]};
}

} // namespace render_pass_test
