/*
 * Builds a rectangle as an indexed mesh of two triangles that the picking and drawing tests place
 * in their scenes.
 */
#include "pick_scene.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pick_test {

std::shared_ptr<Mesh> rect_mesh(test_support::ImmediateContextImpl& ctx, float x0, float y0, float x1, float y1,
                                float z) {
  auto mesh = ctx.create_mesh(Mesh::draw_mode_std::triangles);
  const std::vector<std::array<float, 3>> pos = {{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}};
  // v runs downwards: the lower corners have v = 1 and the upper ones v = 0.
  const std::vector<std::array<float, 2>> uv = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  // Both triangles are clockwise seen from +z and share the diagonal 0-2.
  const std::vector<std::array<std::uint32_t, 3>> tris = {{0, 1, 2}, {0, 2, 3}};
  ctx.update_attribute(mesh->id, &pos, 0, 4, 12, 0);
  ctx.update_attribute(mesh->id, &uv, 0, 4, 8, 3);
  ctx.update_indices(mesh->id, &tris, 4, 12);
  return mesh;
}

} // namespace pick_test
