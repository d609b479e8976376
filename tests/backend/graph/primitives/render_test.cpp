// The built-in shapes drawn through the device with every stream a shader can ask for.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "backend/graph/primitive_meshes.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "graph_ps_colour_spv.h"
#include "graph_vs_shape_spv.h"
#include "support/gpu_test.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;

constexpr std::uint32_t side = 16;

class ShapeRenderTest : public test_support::GpuTest {
protected:
  // Positions at 0, normals at 2, uvs at 3 and tangents at 4; the pixel shows the tangent.
  std::shared_ptr<GraphicsPipeline> make_pipeline() {
    ShaderDesc shader;
    shader.vertex.assign(reinterpret_cast<const char*>(graph_vs_shape_spv), graph_vs_shape_spv_size);
    shader.pixel.assign(reinterpret_cast<const char*>(graph_ps_colour_spv), graph_ps_colour_spv_size);
    PipelineDesc desc;
    desc.shader = ctx->create_shader("shape", shader);
    desc.input_layout.attributes = {{2, 0, 0}, {2, 2, 2}, {1, 3, 3}, {2, 4, 4}};
    desc.viewports = {{0, 0, side, side, 0.0f, 1.0f}};
    desc.target_states.depth_enable = 0;
    return ctx->create_pipeline(desc);
  }

  utils::Image draw(const MeshWrapper& shape) {
    const auto target = ctx->create_texture("target", test_support::texture_desc(side, side), false);
    test_support::record_pass(*device, make_pipeline(), test_support::PassTargets{target},
                              [&](DeferredContextImpl& deferred) { deferred.draw_mesh(shape.mesh->id); });
    return std::move(*test_support::read_level0(*ctx, *target));
  }
};

const unsigned char* pixel(const utils::Image& image, std::uint32_t x, std::uint32_t y) {
  return image.data.data() + y * image.meta.step + x * 4;
}

// Both shapes span half the target in x and y, centred.
TEST_F(ShapeRenderTest, ShapesCoverTheirExtentOnly) {
  const std::vector<std::function<std::shared_ptr<MeshWrapper>()>> shapes = {
      [&] {
        return make_plane_mesh(*ctx, {0.5f, 0.5f}, {2, 2});
      },
      [&] {
        return make_box_mesh(*ctx, {0.5f, 0.5f, 0.5f}, {1, 1, 1});
      },
  };
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    const utils::Image image = draw(*shapes[i]());
    EXPECT_EQ(pixel(image, side / 2, side / 2)[3], 255);
    EXPECT_EQ(pixel(image, 5, 10)[3], 255);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {side - 1, 0u}, {0u, side - 1}, {side - 1, side - 1}, {2u, 8u}}) {
      EXPECT_EQ(pixel(image, x, y)[3], 0) << x << ", " << y;
    }
  }
}

// The plane's u runs along +x, so every covered pixel shows tangent (1, 0, 0).
TEST_F(ShapeRenderTest, PlaneTangentReachesTheShader) {
  const utils::Image image = draw(*make_plane_mesh(*ctx, {0.5f, 0.5f}, {2, 2}));
  const unsigned char* centre = pixel(image, side / 2, side / 2);
  EXPECT_EQ(centre[0], 255);
  EXPECT_NEAR(centre[1], 128, 1);
  EXPECT_NEAR(centre[2], 128, 1);
}

} // namespace
