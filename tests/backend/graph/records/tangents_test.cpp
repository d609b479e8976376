// Tangents: the per-triangle formula and the per-vertex tangents built from it.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include <glm/glm.hpp>

#include "backend/graph/mesh_data_view.h"

namespace {

using namespace ostrel::backend;
using V3 = std::array<float, 3>;
using V2 = std::array<float, 2>;

glm::vec3 g(const V3& v) { return {v[0], v[1], v[2]}; }

// Compares one component at a time, so a failure names the component that is off.
void expect_near(const V3& got, const V3& want, float tolerance = 1e-5f) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
  }
}

// The triangle is fixed, with one edge along +x and one along +y, and only the uvs vary. In the
// third case u grows along the second edge, so the tangent is (0, 1, 0).
TEST(TriangleTangent, FollowsTheUDirection) {
  struct Case {
    V2 uv0, uv1, uv2;
    V3 tangent;
  };
  const Case cases[] = {
      {{0, 0}, {1, 0}, {0, 1}, {1, 0, 0}},
      {{0, 0}, {2, 0}, {0, 1}, {1, 0, 0}}, // normalised, so the u scale drops out
      {{0, 0}, {0, 1}, {1, 0}, {0, 1, 0}},
      {{1, 0}, {0, 0}, {1, 1}, {-1, 0, 0}}, // mirrored u
  };
  for (const auto& c : cases) {
    expect_near(MeshDataView::triangle_tangent({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c.uv0, c.uv1, c.uv2), c.tangent);
  }
}

// The uv edges are (1, 1) and (2, 2), whose determinant 1 * 2 - 2 * 1 is 0, so no direction of
// growing u exists. The triangle formula lets this through as non-finite values; compute_tangents
// has to deal with them, as the degenerate cases below check.
TEST(TriangleTangent, CollinearUvsGiveNonFiniteValues) {
  const V3 t = MeshDataView::triangle_tangent({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {1, 1}, {2, 2});
  // One non-finite component is enough to pass.
  EXPECT_FALSE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]));
}

// A unit quad in z = 0 sharing two vertices between its triangles, u along +x, v along +y.
struct Quad {
  MeshDataView::Vec3List positions{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  MeshDataView::Vec3List normals{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  MeshDataView::Vec2List uvs{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Both triangles use vertices 0 and 2, which therefore draw on two triangles, while 1 and 3 draw
  // on one. Flat, evenly mapped geometry has to give all four the same tangent.
  MeshDataView::TriangleList triangles{{0, 1, 2}, {0, 2, 3}};
};

TEST(VertexTangents, OnePerVertexAlongU) {
  Quad quad;
  const auto with_normals = MeshDataView::compute_tangents(quad.positions, quad.normals, quad.uvs, quad.triangles);
  // The overload without normals has to agree with the other one on this flat quad.
  const auto without = MeshDataView::compute_tangents(quad.positions, quad.uvs, quad.triangles);
  ASSERT_EQ(with_normals.size(), 4u);
  ASSERT_EQ(without.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    expect_near(with_normals[k], {1, 0, 0});
    expect_near(without[k], {1, 0, 0});
  }

  // u running along y instead.
  quad.uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  // The positions are unchanged, so the turn from +x to +y comes from the uvs alone.
  for (const auto& t : MeshDataView::compute_tangents(quad.positions, quad.normals, quad.uvs, quad.triangles)) {
    expect_near(t, {0, 1, 0});
  }
}

TEST(VertexTangents, AreMadeOrthogonalToTheNormal) {
  Quad quad;
  // Leans the normals 45 degrees towards +x, so the direction of u is no longer perpendicular to
  // them.
  const glm::vec3 tilted = glm::normalize(glm::vec3{1, 0, 1});
  for (auto& n : quad.normals) {
    n = {tilted.x, tilted.y, tilted.z};
  }
  for (const auto& t : MeshDataView::compute_tangents(quad.positions, quad.normals, quad.uvs, quad.triangles)) {
    EXPECT_NEAR(glm::dot(g(t), tilted), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(g(t)), 1.0f, 1e-5f);
    // The raw tangent (1, 0, 0) has a dot product of about 0.707 with the normal. Taking away that
    // part, (0.5, 0, 0.5), leaves (0.5, 0, -0.5), which normalises to about (0.707, 0, -0.707).
    expect_near(t, {1 / std::sqrt(2.0f), 0, -1 / std::sqrt(2.0f)});
  }
}

// Degenerate UVs, a zero-area triangle and a vertex no triangle uses still get unit tangents
// orthogonal to their normals.
TEST(VertexTangents, DegenerateInputStaysFinite) {
  struct Case {
    const char* name;
    MeshDataView::Vec3List positions;
    MeshDataView::Vec2List uvs;
    MeshDataView::TriangleList triangles;
  };
  const Case cases[] = {
      {"collinear uvs", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 1}, {2, 2}}, {{0, 1, 2}}},
      {"equal uvs", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}, {{0, 1, 2}}},
      {"zero area", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}},
      {"unused vertex", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 0}, {1, 0}, {0, 1}, {0, 0}}, {{0, 1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MeshDataView::Vec3List normals(c.positions.size(), V3{0, 0, 1});
    const auto tangents = MeshDataView::compute_tangents(c.positions, normals, c.uvs, c.triangles);
    // The count follows the positions and not the triangles, so the unused vertex gets an entry
    // too.
    ASSERT_EQ(tangents.size(), c.positions.size());
    for (const auto& t : tangents) {
      // Stops at the first non-finite value, since the length of such a vector says nothing
      // further.
      ASSERT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]));
      EXPECT_NEAR(glm::length(g(t)), 1.0f, 1e-5f);
      // The normals all point along +z, so being orthogonal to them means a z component of zero.
      EXPECT_NEAR(t[2], 0.0f, 1e-5f);
    }
    // Without normals as well.
    for (const auto& t : MeshDataView::compute_tangents(c.positions, c.uvs, c.triangles)) {
      // There is no normal to be orthogonal to here, so only finiteness and unit length are
      // required.
      ASSERT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]));
      EXPECT_NEAR(glm::length(g(t)), 1.0f, 1e-5f);
    }
  }
}

// An index has to be below the number of positions and also below the number of texture
// coordinates. Each case breaks one of the two limits and keeps the other.
TEST(VertexTangents, IndexAtTheBoundIsRefused) {
  const MeshDataView::Vec3List positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Four entries for three positions, so index 3 is valid here and fails on the positions alone.
  const MeshDataView::Vec2List uvs{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // Two entries, so index 2 is valid for the positions and fails on the texture coordinates alone.
  const MeshDataView::Vec2List short_uvs{{0, 0}, {1, 0}};
  struct Case {
    const MeshDataView::Vec2List* uvs;
    MeshDataView::TriangleList triangles;
  };
  const Case cases[] = {
      {&uvs, {{0, 1, 2}, {0, 1, 3}}}, // index == number of positions
      {&short_uvs, {{0, 1, 2}}},      // index == number of texture coordinates
  };
  for (const auto& c : cases) {
    try {
      // The view is given pointers to the arrays, which outlive this temporary. The bounds are
      // checked while the vertices are gathered.
      MeshDataView(&positions, c.uvs, &c.triangles).gather_vertices();
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
  }
}

// Empty arrays are valid input: the result is empty and nothing is thrown.
TEST(VertexTangents, NoVerticesNoTangents) {
  const MeshDataView::Vec3List positions;
  const MeshDataView::Vec2List uvs;
  const MeshDataView::TriangleList triangles;
  EXPECT_TRUE(MeshDataView(&positions, &uvs, &triangles).gather_vertices().empty());
}

} // namespace
