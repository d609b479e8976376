/*
 * Turns plain vectors, bytes and program strings into device objects, runs one draw with them and
 * copies the result back. The objects come from the fixture's ctx. A test gathers them in a Draw,
 * passes it to draw and only then calls read on the same textures. The shader and the pipeline are
 * made anew for each draw from what the Draw holds.
 */
#include "shader_render.h"

#include <cstring>

namespace shaders_test {

std::shared_ptr<Mesh> ShaderRenderTest::make_mesh(const Positions& positions, const TexCoords& uvs,
                                                  const std::vector<std::array<std::uint32_t, 3>>& triangles) {
  auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  const auto count = static_cast<std::uint32_t>(positions.size());
  ctx->update_attribute(mesh->id, &positions, 0, 4, 12, 0);
  ctx->update_attribute(mesh->id, &uvs, 0, 4, 8, 3);
  ctx->update_indices(mesh->id, &triangles, 4, 12);
  // Non-fatal: a mismatch fails the test, but the mesh is still returned.
  EXPECT_EQ(count, uvs.size());
  return mesh;
}

std::shared_ptr<Mesh> ShaderRenderTest::make_quad(float z, std::array<float, 2> uv_min, std::array<float, 2> uv_max) {
  return make_mesh({{-1, 1, z}, {1, 1, z}, {1, -1, z}, {-1, -1, z}},
                   {{uv_min[0], uv_min[1]}, {uv_max[0], uv_min[1]}, {uv_max[0], uv_max[1]}, {uv_min[0], uv_max[1]}},
                   {{0, 1, 2}, {2, 3, 0}});
}

std::shared_ptr<Texture> ShaderRenderTest::make_texture(std::uint32_t w, std::uint32_t h,
                                                        const utils::pixel::Format& format) {
  return ctx->create_texture("shader test", test_support::texture_desc(w, h, format), false);
}

std::shared_ptr<IDescriptorSet> ShaderRenderTest::constants(std::int32_t stage, std::uint32_t slot, const void* bytes,
                                                            std::size_t size) {
  auto set = ctx->create_descriptor_set();
  set->set_stages({stage});
  set->set_buffer(slot, std::span(static_cast<const std::byte*>(bytes), size));
  return set;
}

void ShaderRenderTest::draw(const Draw& d) {
  // The viewport spans the whole target, so -1 to 1 after the divide covers its full width: on a
  // 20-wide target x = 0.2 lands at (0.2 + 1) / 2 * 20 = 12.
  const utils::ImgSize size = d.colour->views.at(0).meta.size;
  const auto w = static_cast<std::uint32_t>(size.width);
  const auto h = static_cast<std::uint32_t>(size.height);
  ShaderDesc shader_desc;
  shader_desc.vertex = d.vertex;
  shader_desc.pixel = d.pixel;
  PipelineDesc desc;
  desc.shader = ctx->create_shader("shader test", shader_desc);
  // A failed ASSERT returns from this function only, which is why it must return void; the calling
  // test carries on unless it checks for the failure.
  ASSERT_TRUE(desc.shader) << "the device refused the programs";
  desc.input_layout.attributes = {{2, 0, 0}, {1, 3, 3}};
  desc.viewports = {{0, 0, w, h, 0.0f, 1.0f}};
  desc.target_states.depth_enable = d.depth ? 1 : 0;
  auto pipeline = ctx->create_pipeline(desc);

  test_support::PassTargets targets{d.colour, d.depth};
  targets.clear_colour = d.clear_colour;
  targets.clear_depth = d.clear_depth;
  test_support::record_pass(*device, pipeline, targets, [&](DeferredContextImpl& deferred) {
    for (const auto& set : d.sets) {
      deferred.bind_descriptor_set(0, set);
    }
    deferred.draw_mesh(d.mesh->id);
  });
}

std::unique_ptr<utils::Image> ShaderRenderTest::read(const std::shared_ptr<Texture>& texture) {
  return test_support::read_level0(*ctx, *texture);
}

float float_at(const utils::Image& image, std::uint64_t x, std::uint64_t y, std::uint32_t channel) {
  float v = 0.0f;
  // Copied bytewise because the image holds raw bytes, not floats. In a four-float texel channel 3
  // starts at byte 12; a depth image has channel 0 alone.
  std::memcpy(&v, pixel_at(image, x, y) + 4 * channel, 4);
  return v;
}

} // namespace shaders_test
