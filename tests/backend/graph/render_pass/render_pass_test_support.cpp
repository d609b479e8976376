/*
 * Builds the device, the immediate context and the pass system for each test, and supplies
 * targets, known contents, a quad, a pipeline and pixel read-back. Tests fill a target, run a pass
 * on it and compare single pixels. Contents are written and read through the immediate context,
 * outside the pass under test, so a pass must have been waited for before its pixels are read.
 */
#include "render_pass_test_support.h"

#include <thread>

#include "rpass_ps_green_spv.h"

namespace render_pass_test {

void PassTest::SetUp() { make_device(std::thread::hardware_concurrency()); }

void PassTest::make_device(unsigned hardware_threads) {
  // Clears away what an earlier call built, so a test can call this again to get a device with
  // another thread count. Textures from before such a call belong to the old device.
  TearDown();
  device = std::make_unique<DeviceDX11>(hardware_threads);
  ctx = std::make_shared<ImmediateContextImpl>(*device);
  passes = device->create_render_pass_system();
}

void PassTest::TearDown() {
  // The pass system was made by the device, so it is released before the base fixture tears down
  // the rest.
  passes.reset();
  GpuTest::TearDown();
}

std::shared_ptr<Texture> PassTest::colour_target(const std::string& name) {
  return ctx->create_texture(name, test_support::texture_desc(kSize, kSize, utils::pixel::rgba8), false);
}

std::shared_ptr<Texture> PassTest::depth_target(const std::string& name) {
  return ctx->create_texture(name, test_support::texture_desc(kSize, kSize, utils::pixel::depth24_stencil8), false);
}

void PassTest::fill_pattern(const std::shared_ptr<Texture>& texture) {
  utils::Image image({kSize, kSize}, utils::pixel::rgba8);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    // Bytes 0 to 3 of each pixel become 17, 18, 19 and 255: three different colour values, so
    // swapped channels would be noticed, and full alpha.
    image.data[i] = static_cast<unsigned char>(i % 4 == 3 ? 255 : 17 + i % 4);
  }
  ctx->update_texture(texture, image);
}

void PassTest::fill_depth(const std::shared_ptr<Texture>& texture, float depth) {
  auto view = test_support::depth_stencil_view(*device, *texture);
  // The native context is shared with the device's other work, so it is used only under the
  // group's mutex.
  std::lock_guard lock(device->group.mutex);
  // Only the depth flag is given, so the stencil part is left alone and the final 0 is not used.
  device->group.context->ClearDepthStencilView(view.get(), platform::D3D11_CLEAR_DEPTH, depth, 0);
}

std::shared_ptr<Mesh> PassTest::make_quad(float x0, float x1, float z) {
  return test_support::quad_mesh(*ctx, x0, x1, z);
}

std::shared_ptr<GraphicsPipeline> PassTest::green_pipeline() {
  return test_support::quad_pipeline(*ctx, "green", rpass_ps_green_spv, rpass_ps_green_spv_size, kSize, kSize);
}

std::array<int, 4> PassTest::pixel(const std::shared_ptr<Texture>& texture, std::uint32_t x, std::uint32_t y) {
  // Reads back the whole first level for every call, which is fine for a few pixels but slow in a
  // loop over an image.
  const auto image = test_support::read_level0(*ctx, *texture);
  const unsigned char* p = test_support::pixel_at(*image, x, y);
  return {p[0], p[1], p[2], p[3]};
}

} // namespace render_pass_test
