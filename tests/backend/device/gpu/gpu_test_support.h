#pragma once
// A device of the layer on the preferred adapter (lavapipe here), its
// immediate context, images with recognisable pixels, a capture of the
// "device" logger, and a helper that draws a full-target quad on a deferred
// context and waits for it.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "backend/device/bound_targets.h"
#include "backend/device/deferred_context_impl.h"
#include "backend/device/device_dx11.h"
#include "backend/device/immediate_context_impl.h"

namespace device_gpu_test {

using namespace ostrel;
using namespace ostrel::backend;

// An image whose pixel (x, y) of byte channel c is (x * 3 + y * 7 + c * 50 + salt) mod 256.
utils::Image pattern(std::uint32_t w, std::uint32_t h, unsigned salt = 0,
                     const utils::pixel::Format& format = utils::pixel::rgba8);
const unsigned char* pixel_at(const utils::Image& image, std::uint64_t x, std::uint64_t y);
TextureDesc texture_desc(std::uint32_t w, std::uint32_t h, const utils::pixel::Format& format = utils::pixel::rgba8,
                         bool mips = false, texture::target_type target = texture::target_type::texture_2D);

// Records "device" logger lines while alive.
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  bool contains(const std::string& text) const;

private:
  std::shared_ptr<std::ostringstream> out_;
  std::shared_ptr<spdlog::logger> previous_;
};

class DeviceTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A quad covering clip space, positions at location 0 and uvs at location 3.
  std::shared_ptr<Mesh> make_quad();
  // Pipeline over the quad's vertex program and `pixel` (SPIR-V bytes).
  std::shared_ptr<GraphicsPipeline> make_pipeline(const unsigned char* pixel, std::size_t size, std::uint32_t w,
                                                  std::uint32_t h);
  // Records a draw of `mesh` into level 0 of `target` with `set` bound, submits and waits.
  void draw_into(const std::shared_ptr<Texture>& target, const std::shared_ptr<GraphicsPipeline>& pipeline,
                 const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<IDescriptorSet>& set);

  std::unique_ptr<DeviceDX11> device;
  std::shared_ptr<ImmediateContextImpl> ctx;
};

} // namespace device_gpu_test
