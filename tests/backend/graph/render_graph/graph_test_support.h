#pragma once
// Shared pieces of the render-graph tests: attachment descriptions, the
// device-free graph parts wired together, and the device fixture's helpers.

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "backend/device/texture_manager.h"
#include "backend/graph/graph_texture_registry.h"
#include "backend/graph/pass_assembler.h"
#include "backend/graph/pass_builder.h"
#include "backend/graph/pass_resources.h"
#include "support/gpu_test.h"
#include "support/log_capture.h"

namespace graph_test {

using namespace ostrel;
using namespace ostrel::backend;

// The capture of logger `name` with lines as "<level> <text>".
class LogCapture : public test_support::LogCapture {
public:
  explicit LogCapture(std::string name) : test_support::LogCapture(std::move(name), "%l %v") {}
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
class GraphDeviceTest : public test_support::GpuTest {
protected:
  std::shared_ptr<Texture> texture(const utils::pixel::Format& format, std::uint32_t w = 16, std::uint32_t h = 16,
                                   texture::sample_bits samples = texture::sample_bits::one);
  // A quad from x0 to x1 in clip space over the full height; positions at location 0, uvs at 3.
  std::shared_ptr<Mesh> quad(float x0 = -1.0f, float x1 = 1.0f);
  // Pipeline over the quad's vertex program and `pixel` (SPIR-V bytes), w x h viewport, no depth test.
  std::shared_ptr<GraphicsPipeline> pipeline(const unsigned char* pixel, std::size_t size, std::uint32_t w = 16,
                                             std::uint32_t h = 16);
};

} // namespace graph_test
