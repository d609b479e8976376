#pragma once
// The device tests' fixture over the shared device set-up: images with
// recognisable pixels and a helper that draws a full-target quad on a deferred
// context and waits for it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backend/device/bound_targets.h"
#include "support/gpu_test.h"
#include "support/log_capture.h"

namespace device_gpu_test {

using namespace ostrel;
using namespace ostrel::backend;

// An image whose pixel (x, y) of byte channel c is (x * 3 + y * 7 + c * 50 + salt) mod 256.
utils::Image pattern(std::uint32_t w, std::uint32_t h, unsigned salt = 0,
                     const utils::pixel::Format& format = utils::pixel::rgba8);

using test_support::LogCapture;
using test_support::pixel_at;
using test_support::texture_desc;

class DeviceTest : public test_support::GpuTest {
protected:
  // A quad covering clip space, positions at location 0 and uvs at location 3.
  std::shared_ptr<Mesh> make_quad();
  // Pipeline over the quad's vertex program and `pixel` (SPIR-V bytes).
  std::shared_ptr<GraphicsPipeline> make_pipeline(const unsigned char* pixel, std::size_t size, std::uint32_t w,
                                                  std::uint32_t h);
  // Records a draw of `mesh` into level 0 of `target` with `set` bound, submits and waits.
  void draw_into(const std::shared_ptr<Texture>& target, const std::shared_ptr<GraphicsPipeline>& pipeline,
                 const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<IDescriptorSet>& set);
};

} // namespace device_gpu_test
