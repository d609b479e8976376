#pragma once
// Shared pieces of the render-graph tests: a capture of one named logger,
// attachment descriptions, and the device-free graph parts wired together.

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "backend/device/device_dx11.h"
#include "backend/device/immediate_context_impl.h"

#include "backend/device/texture_manager.h"
#include "backend/graph/graph_texture_registry.h"
#include "backend/graph/pass_assembler.h"
#include "backend/graph/pass_builder.h"
#include "backend/graph/pass_resources.h"

namespace graph_test {

using namespace ostrel;
using namespace ostrel::backend;

// Records the lines of logger `name` ("device" or "backend") at every level while alive.
class LogCapture {
public:
  explicit LogCapture(const std::string& name);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  bool contains(const std::string& text) const;
  std::string text() const { return out_->str(); }

private:
  std::string name_;
  std::shared_ptr<std::ostringstream> out_;
  std::shared_ptr<spdlog::logger> previous_;
};

// `colours` rgba8 attachments and `depths` depth24_stencil8 attachments of w x h.
AttachmentDesc attachments(std::uint32_t colours, std::uint32_t depths, std::uint64_t w = 16, std::uint64_t h = 16);

// The graph's tables, builder and assembler without a device; enough to declare and compile.
struct GraphParts {
  TextureManager textures{nullptr};
  TargetTable targets;
  GraphTextureRegistry registry{textures};
  PassTable passes;
  PassBuilder builder{&targets, &passes, &registry};
  PassAssembler assembler{nullptr, nullptr, &registry, &targets};

  // Adds pass `name` to the table and runs `declare` with the builder as its current pass.
  template <class F> void pass(const std::string& name, F&& declare) {
    passes.try_emplace(name, nullptr, &registry);
    builder.set_current_pass(name);
    declare(builder);
    builder.clear_current_pass();
  }
};

// A device on lavapipe with its immediate context.
class GraphDeviceTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<Texture> texture(const utils::pixel::Format& format, std::uint32_t w = 16, std::uint32_t h = 16,
                                   texture::sample_bits samples = texture::sample_bits::one);
  // A quad from x0 to x1 in clip space over the full height; positions at location 0, uvs at 3.
  std::shared_ptr<Mesh> quad(float x0 = -1.0f, float x1 = 1.0f);
  // Pipeline over the quad's vertex program and `pixel` (SPIR-V bytes), w x h viewport, no depth test.
  std::shared_ptr<GraphicsPipeline> pipeline(const unsigned char* pixel, std::size_t size, std::uint32_t w = 16,
                                             std::uint32_t h = 16);

  std::unique_ptr<DeviceDX11> device;
  std::shared_ptr<ImmediateContextImpl> ctx;
};

} // namespace graph_test
