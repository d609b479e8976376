/*
 * Builds the images, meshes and pipelines the device tests draw with, and runs their draws. Apart
 * from the pixel pattern, the helpers forward to the shared test support with the fixture's own
 * context or device.
 */
#include "gpu_test_support.h"

namespace device_gpu_test {

utils::Image pattern(std::uint32_t w, std::uint32_t h, unsigned salt, const utils::pixel::Format& format) {
  utils::Image image({w, h}, format);
  const std::uint32_t bpp = format.bytes_per_block;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < bpp; ++c) {
        // The cast keeps the low eight bits: x = 10, y = 20, c = 3 and salt 0 give 30 + 140 + 150
        // = 320, stored as 64.
        image.data[y * image.meta.step + x * bpp + c] = static_cast<unsigned char>(x * 3 + y * 7 + c * 50 + salt);
      }
    }
  }
  return image;
}

std::shared_ptr<Mesh> DeviceTest::make_quad() { return test_support::quad_mesh(*ctx); }

std::shared_ptr<GraphicsPipeline> DeviceTest::make_pipeline(const unsigned char* pixel, std::size_t size,
                                                            std::uint32_t w, std::uint32_t h) {
  return test_support::quad_pipeline(*ctx, "quad", pixel, size, w, h);
}

void DeviceTest::draw_into(const std::shared_ptr<Texture>& target, const std::shared_ptr<GraphicsPipeline>& pipeline,
                           const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<IDescriptorSet>& set) {
  test_support::record_pass(*device, pipeline, test_support::PassTargets{target}, [&](DeferredContextImpl& deferred) {
    // A null set is allowed, for pixel programs that read no resources.
    if (set) {
      deferred.bind_descriptor_set(0, set);
    }
    deferred.draw_mesh(mesh->id);
  });
}

} // namespace device_gpu_test
