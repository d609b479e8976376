/*
 * Builds box, plane, cone and sphere meshes and holds them against numbers worked out beforehand.
 * A table gives each shape a build function with its expected counts and corners, and one
 * parameterized test runs over it, checking vertices first and then the triangles that index them.
 * The other tests cover what the table doesn't hold: the layout of a box face, the exact sphere
 * radius and the sizes that must throw.
 */
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "platform/geometry/box_mesh.h"
#include "platform/geometry/cone_mesh.h"
#include "platform/geometry/plane_mesh.h"
#include "platform/geometry/sphere_mesh.h"

using namespace ostrel::platform;
using generator::Mesh;

namespace {

struct ShapeCase {
  friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
  std::string name;
  // Called inside the test body, so an exception from a generator fails that one case and not the
  // building of the table.
  std::function<Mesh()> make;
  std::size_t vertices;
  std::size_t triangles;
  gml::dvec3 min_corner;
  gml::dvec3 max_corner;
  // Closed convex shapes centred on the origin have normals pointing away
  // from the centre; the plane's all point along +z.
  bool radial_normals;
};

const double pi = 3.141592653589793;

// Round shapes use 8 slices, a multiple of four, so ring vertices fall on the x and y axes and the
// corners reach the full radius. The sphere has 9 * 5 = 45 vertices, the seam being doubled, and 8
// * 4 * 2 = 64 triangles less 8 at each pole, which leaves 48.
std::vector<ShapeCase> shape_cases() {
  return {
      {"unit_box",
       [] {
         return generator::BoxMesh({1.0, 1.0, 1.0}, {1, 1, 1});
       },
       24,
       12,
       {-1, -1, -1},
       {1, 1, 1},
       true},
      {"box_half_extents",
       [] {
         // Faces don't share vertices: 2 * (3*4 + 4*5 + 3*5) = 94 of them, and 2 * 2 * (2*3 + 3*4
         // + 2*4) = 104 triangles.
         return generator::BoxMesh({1.0, 2.0, 3.0}, {2, 3, 4});
       },
       94,
       104,
       {-1, -2, -3},
       {1, 2, 3},
       true},
      {"box_zero_segments_count_as_one",
       [] {
         return generator::BoxMesh({0.5, 0.5, 0.5}, {0, -2, 1});
       },
       24,
       12,
       {-0.5, -0.5, -0.5},
       {0.5, 0.5, 0.5},
       true},
      {"plane",
       [] {
         return generator::PlaneMesh({2.0, 1.0}, {2, 3});
       },
       12,
       12,
       {-2, -1, 0},
       {2, 1, 0},
       false},
      {"cone",
       [] { return generator::ConeMesh(1.5, 2.0, 8, 2, 0.0, 2 * pi); },
       37,
       32,
       {-1.5, -1.5, -2.0},
       {1.5, 1.5, 2.0},
       true},
      {"sphere",
       [] { return generator::SphereMesh(2.0, 8, 4, 0.0, 2 * pi, 0.0, pi); },
       45,
       48,
       {-2, -2, -2},
       {2, 2, 2},
       true},
      // A band around the equator has no pole rings, so no triangle is dropped.
      {"sphere_band",
       [] { return generator::SphereMesh(1.0, 8, 4, 0.0, 2 * pi, pi / 4, pi / 2); },
       45,
       64,
       {-1, -1, -std::sqrt(0.5)},
       {1, 1, std::sqrt(0.5)},
       true},
  };
}

class ShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, CountsBoundsNormalsWindingAndTextureCoordinates) {
  const ShapeCase& c = GetParam();
  const Mesh mesh = c.make();
  ASSERT_EQ(mesh.vertices().size(), c.vertices);
  ASSERT_EQ(mesh.triangles().size(), c.triangles);

  gml::dvec3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
  for (const auto& v : mesh.vertices()) {
    for (std::size_t i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], v.position[i]);
      hi[i] = std::max(hi[i], v.position[i]);
    }
    EXPECT_NEAR(gml::length(v.normal), 1.0, 1e-12);
    if (c.radial_normals) {
      // The product is positive when the origin lies behind the surface, for example 3 on the z
      // faces of the 1, 2, 3 box.
      EXPECT_GT(gml::dot(v.normal, v.position), 0.0);
    } else {
      EXPECT_EQ(v.normal, (gml::dvec3{0.0, 0.0, 1.0}));
    }
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_GE(v.texCoord[i], 0.0);
      EXPECT_LE(v.texCoord[i], 1.0);
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(lo[i], c.min_corner[i], 1e-9) << "axis " << i;
    EXPECT_NEAR(hi[i], c.max_corner[i], 1e-9) << "axis " << i;
  }

  const auto& vs = mesh.vertices();
  for (const auto& t : mesh.triangles()) {
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_LT(t.vertices[k], vs.size());
    }
    const auto& p0 = vs[t.vertices[0]].position;
    // The length is twice the triangle's area, so a value near zero means collapsed corners; the
    // direction follows the winding.
    const gml::dvec3 face = gml::cross(vs[t.vertices[1]].position - p0, vs[t.vertices[2]].position - p0);
    ASSERT_GT(gml::length(face), 1e-12) << "degenerate triangle";
    // Summed because corner normals differ on curved shapes. On the unit box the face vector has
    // length 4 and the sum length 3, which gives 12.
    const gml::dvec3 n = vs[t.vertices[0]].normal + vs[t.vertices[1]].normal + vs[t.vertices[2]].normal;
    EXPECT_GT(gml::dot(face, n), 0.0) << "triangle winds inwards";
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, ShapeTest, testing::ValuesIn(shape_cases()),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

TEST(Geometry, BoxFacesAreFlatAndCoverTheirTextureSquare) {
  const generator::BoxMesh box({1.0, 1.0, 1.0}, {1, 1, 1});
  // Four vertices per face, each face sharing one normal and all four corners of uv space.
  for (std::size_t f = 0; f < 6; ++f) {
    double uv_sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto& v = box.vertices()[f * 4 + k];
      EXPECT_EQ(v.normal, box.vertices()[f * 4].normal);
      EXPECT_NEAR(gml::dot(v.normal, v.position), 1.0, 1e-12);
      // The corners (0,0), (1,0), (0,1) and (1,1) give 0, 1, 2 and 3, which add up to 6.
      uv_sum += v.texCoord[0] + 2 * v.texCoord[1];
    }
    EXPECT_DOUBLE_EQ(uv_sum, 6.0);
  }
}

TEST(Geometry, SphereVerticesLieOnTheRadius) {
  const generator::SphereMesh sphere(3.0, 12, 6);
  for (const auto& v : sphere.vertices()) {
    EXPECT_NEAR(gml::length(v.position), 3.0, 1e-12);
  }
}

TEST(Geometry, BadSizesAreRejected) {
  EXPECT_THROW(generator::BoxMesh({1.0, -1.0, 1.0}, {1, 1, 1}), std::invalid_argument);
  EXPECT_THROW(generator::PlaneMesh({0.0, 1.0}, {1, 1}), std::invalid_argument);
  EXPECT_THROW(generator::ConeMesh(-1.0, 1.0, 8, 1), std::invalid_argument);
  // Ordered comparisons with NaN are false, so a plain test for a radius <= 0 would let it
  // through.
  EXPECT_THROW(generator::SphereMesh(std::nan(""), 8, 4), std::invalid_argument);
  EXPECT_THROW(generator::SphereMesh(1.0, 8, 4, 0.0, 0.0), std::invalid_argument);
}

} // namespace
