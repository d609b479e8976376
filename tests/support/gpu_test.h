#pragma once
// GPU pieces several test programs share: a device on the preferred adapter
// (lavapipe here) with its immediate context, the position/uv quad and its
// vertex program, target views, one recorded pass, and pixel read-back.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "backend/device/creation_helpers.h"
#include "backend/device/deferred_context_impl.h"
#include "backend/device/device_dx11.h"
#include "backend/device/immediate_context_impl.h"

namespace test_support {

using namespace ostrel;
using namespace ostrel::backend;

// A fresh device with the validation layer and an immediate context for every test; a test
// after which the layer has reported anything fails.
class GpuTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<DeviceDX11> device;
  std::shared_ptr<ImmediateContextImpl> ctx;
};

// A w x h single-level 2D texture description.
TextureDesc texture_desc(std::uint32_t w, std::uint32_t h, const utils::pixel::Format& format = utils::pixel::rgba8,
                         bool mips = false, texture::target_type target = texture::target_type::texture_2D);

// A quad from x0 to x1 in clip space over the full height at depth z; u runs
// from u0 to u1 left to right, v from 0 at the top to 1. Positions at mesh
// location 0, uvs at 3.
std::shared_ptr<Mesh> quad_mesh(ImmediateContextImpl& ctx, float x0 = -1.0f, float x1 = 1.0f, float z = 0.0f,
                                float u0 = 0.0f, float u1 = 1.0f);

// The SPIR-V bytes of the vertex program that passes the quad's positions to
// clip space and its uvs on.
std::string quad_vertex_program();

// Pipeline `name` of the quad vertex program and `pixel` (SPIR-V bytes):
// positions from location 0, uvs from 3, a w x h viewport, no depth test.
std::shared_ptr<GraphicsPipeline> quad_pipeline(ImmediateContextImpl& ctx, const std::string& name,
                                                const unsigned char* pixel, std::size_t size, std::uint32_t w,
                                                std::uint32_t h);

// Views of level 0 of `texture` for binding as a target.
com_ptr<platform::ID3D11RenderTargetView> render_target_view(DeviceDX11& device, const Texture& texture);
com_ptr<platform::ID3D11DepthStencilView> depth_stencil_view(DeviceDX11& device, const Texture& texture);

struct PassTargets {
  explicit PassTargets(std::shared_ptr<Texture> colour_target, std::shared_ptr<Texture> depth_target = nullptr)
      : colour(std::move(colour_target)), depth(std::move(depth_target)) {}

  std::shared_ptr<Texture> colour;
  std::shared_ptr<Texture> depth; // none when null
  // Colour the targets are cleared to first (the depth to clear_depth with
  // it); no clear when empty.
  std::optional<std::array<float, 4>> clear_colour = std::array<float, 4>{0, 0, 0, 0};
  float clear_depth = 1.0f;
  std::optional<TargetStates> states; // in place of the pipeline's own
};

// Records one pass on a deferred context: the targets bound and cleared, the
// pipeline applied, then `record`; submits it and waits.
void record_pass(DeviceDX11& device, const std::shared_ptr<GraphicsPipeline>& pipeline, const PassTargets& targets,
                 const std::function<void(DeferredContextImpl&)>& record);

// Level 0 of `texture` read back.
std::unique_ptr<utils::Image> read_level0(ImmediateContextImpl& ctx, const Texture& texture);
const unsigned char* pixel_at(const utils::Image& image, std::uint64_t x, std::uint64_t y);

} // namespace test_support
