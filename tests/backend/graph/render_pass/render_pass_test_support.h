#pragma once
// Shared pieces of the standalone-pass tests: a capture of one named logger
// and a device on lavapipe with 8x8 targets, quads and the green pipeline.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "backend/device/device_dx11.h"
#include "backend/device/immediate_context_impl.h"
#include "backend/device/render_pass_system.h"
#include "backend/graph/render_pass.h"

namespace render_pass_test {

using namespace ostrel;
using namespace ostrel::backend;

inline constexpr std::uint32_t kSize = 8;

// Records the lines of logger `name` ("device" or "backend"), one "%l %v" line each, while alive.
class LogCapture {
public:
  explicit LogCapture(const std::string& name);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const;
  bool has_line(const std::string& line) const;
  std::size_t count(const std::string& line) const;

private:
  std::string name_;
  std::shared_ptr<std::ostringstream> out_;
  std::shared_ptr<spdlog::logger> previous_;
};

class PassTest : public ::testing::Test {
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

  std::unique_ptr<DeviceDX11> device;
  std::shared_ptr<ImmediateContextImpl> ctx;
  std::shared_ptr<IRenderPassSystem> passes;
};

} // namespace render_pass_test
