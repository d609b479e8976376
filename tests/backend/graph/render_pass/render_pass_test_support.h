#pragma once
// Shared pieces of the standalone-pass tests: a device on lavapipe with 8x8
// targets, quads and the green pipeline.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "support/gpu_test.h"
#include "support/log_capture.h"

namespace render_pass_test {

using namespace ostrel;
using namespace ostrel::backend;

inline constexpr std::uint32_t kSize = 8;

// The capture of logger `name` with lines as "<level> <text>".
class LogCapture : public test_support::LogCapture {
public:
  explicit LogCapture(std::string name) : test_support::LogCapture(std::move(name), "%l %v") {}
};

class PassTest : public test_support::GpuTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // Replaces the device with one sized for `hardware_threads` (1 gives one recording slot).
  void make_device(unsigned hardware_threads);

  std::shared_ptr<Texture> colour_target(const std::string& name = "Colour");
  std::shared_ptr<Texture> depth_target(const std::string& name = "Depth");
  // Fills `texture` with a pattern that no clear or draw of these tests makes.
  void fill_pattern(const std::shared_ptr<Texture>& texture);
  // Clears the depth of `texture` on the immediate context.
  void fill_depth(const std::shared_ptr<Texture>& texture, float depth);
  // A quad from x0 to x1 in clip space at depth z.
  std::shared_ptr<Mesh> make_quad(float x0, float x1, float z);
  // The green pipeline for kSize targets; its own depth test is off.
  std::shared_ptr<GraphicsPipeline> green_pipeline();
  // Pixel (x, y) of level 0 as RGBA bytes.
  std::array<int, 4> pixel(const std::shared_ptr<Texture>& texture, std::uint32_t x, std::uint32_t y);

  std::shared_ptr<IRenderPassSystem> passes;
};

} // namespace render_pass_test
