// The built-in shapes made on a real device, read back from its buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <glm/glm.hpp>

#include "backend/graph/primitive_meshes.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "platform/geometry/box_mesh.h"
#include "platform/geometry/cone_mesh.h"
#include "platform/geometry/plane_mesh.h"
#include "platform/geometry/sphere_mesh.h"
#include "support/gpu_test.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;
namespace generator = ostrel::platform::generator;

using Vec3List = std::vector<std::array<float, 3>>;
using Vec2List = std::vector<std::array<float, 2>>;
using TriangleList = std::vector<std::array<std::uint32_t, 3>>;

// Turns a stored array into a glm vector so that length, dot and normalize can be applied to it.
glm::vec3 g(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

// What the device holds for one mesh.
struct DeviceArrays {
  // The vertex arrays run in parallel: entry k of each one describes vertex k, and the triangles
  // index into them.
  Vec3List positions, normals, tangents;
  Vec2List uvs;
  TriangleList triangles;
};

class PrimitiveTest : public test_support::GpuTest {
protected:
  // Reads each stream from its own attribute slot: positions 0, normals 2, uvs 3 and tangents 4.
  // An element is 12 bytes for three 4-byte floats and 8 bytes for two; a triangle is 12 bytes,
  // three 32-bit indices.
  DeviceArrays read_back(const MeshWrapper& wrapper) {
    DeviceArrays out;
    const std::uint32_t id = wrapper.mesh->id;
    ctx->read_attribute(id, &out.positions, 0, 4, 12, 0);
    ctx->read_attribute(id, &out.normals, 0, 4, 12, 2);
    ctx->read_attribute(id, &out.uvs, 0, 4, 8, 3);
    ctx->read_attribute(id, &out.tangents, 0, 4, 12, 4);
    ctx->read_indices(id, &out.triangles, 4, 12);
    return out;
  }
};

// Couples two ways to get one shape: `make` goes through the device and `kit` calls the generator
// directly. Both have to use the same sizes and segment counts, or the comparison fails for no
// real reason.
struct Shape {
  const char* name;
  std::function<std::shared_ptr<MeshWrapper>(IDeviceContext<0>&)> make;
  std::function<MeshArrays()> kit;
  bool flat; // planar faces with a linear uv mapping
};

// The first box differs in every size and segment count, so exchanging two axes would change its
// arrays and be noticed. The unit box could not show that.
const Shape shapes[] = {
    {"box",
     [](IDeviceContext<0>& c) {
       return make_box_mesh(c, {1.0f, 2.0f, 0.5f}, {2, 1, 3});
     },
     [] {
       return to_mesh_arrays(generator::BoxMesh({1.0, 2.0, 0.5}, {2, 1, 3}));
     },
     true},
    {"unit box",
     [](IDeviceContext<0>& c) {
       return make_box_mesh(c, {1.0f, 1.0f, 1.0f}, {1, 1, 1});
     },
     [] {
       return to_mesh_arrays(generator::BoxMesh({1.0, 1.0, 1.0}, {1, 1, 1}));
     },
     true},
    {"plane",
     [](IDeviceContext<0>& c) {
       return make_plane_mesh(c, {3.0f, 1.0f}, {4, 2});
     },
     [] {
       return to_mesh_arrays(generator::PlaneMesh({3.0, 1.0}, {4, 2}));
     },
     true},
    {"cone", [](IDeviceContext<0>& c) { return make_cone_mesh(c, 1.0, 2.0, 12, 3); },
     [] { return to_mesh_arrays(generator::ConeMesh(1.0, 2.0, 12, 3, 0.0, 6.283185307179586)); }, false},
    {"sphere", [](IDeviceContext<0>& c) { return make_sphere_mesh(c, 0.5, 16, 8); },
     [] { return to_mesh_arrays(generator::SphereMesh(0.5, 16, 8, 0.0, 6.283185307179586, 0.0, 3.141592653589793)); },
     false},
};

TEST_F(PrimitiveTest, DeviceMeshHoldsTheKitShapeWithUnitFrames) {
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const auto wrapper = shape.make(*ctx);
    // Both pointers are checked here because the lines below dereference them.
    ASSERT_TRUE(wrapper && wrapper->mesh);
    EXPECT_FALSE(wrapper->dynamic);
    EXPECT_EQ(std::get<Mesh::draw_mode_std>(wrapper->mesh->draw_mode), Mesh::draw_mode_std::triangles);

    const MeshArrays kit = shape.kit();
    const DeviceArrays got = read_back(*wrapper);
    // Without this, two empty arrays would compare equal and the test would pass on nothing.
    ASSERT_FALSE(kit.positions.empty());
    // The arrays are compared exactly, without a tolerance: the upload has to keep each float, the
    // vertex order and the triangle order.
    EXPECT_EQ(got.positions, kit.positions);
    EXPECT_EQ(got.normals, kit.normals);
    EXPECT_EQ(got.uvs, kit.tex_coords);
    EXPECT_EQ(got.triangles, kit.triangles);
    // Three indices per triangle, so a shape of two triangles has to report 6.
    EXPECT_EQ(ctx->index_count(wrapper->mesh->id), 3 * kit.triangles.size());
    // One tangent per vertex.
    ASSERT_EQ(got.tangents.size(), got.positions.size());
    // The size check above keeps `got.tangents[k]` in range.
    for (std::size_t k = 0; k < got.positions.size(); ++k) {
      const glm::vec3 n = g(got.normals[k]);
      const glm::vec3 t = g(got.tangents[k]);
      EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f) << "vertex " << k;
      EXPECT_NEAR(glm::length(t), 1.0f, 1e-5f) << "vertex " << k;
      // Normal and tangent have to be perpendicular as well as of unit length, within 1e-5 for
      // float rounding.
      EXPECT_NEAR(glm::dot(n, t), 0.0f, 1e-5f) << "vertex " << k;
      for (const float c : got.uvs[k]) {
        EXPECT_TRUE(c >= 0.0f && c <= 1.0f) << "vertex " << k;
      }
    }
  }
}

// On flat faces with a linear mapping, two vertices of a face with equal v lie along the tangent,
// ordered as their u.
TEST_F(PrimitiveTest, TangentsOfFlatShapesPointWhereUGrows) {
  for (const auto& shape : shapes) {
    // On a curved shape the straight line between two vertices generally leaves the surface, so it
    // does not follow the tangent at either end.
    if (!shape.flat) {
      continue;
    }
    SCOPED_TRACE(shape.name);
    const DeviceArrays got = read_back(*shape.make(*ctx));
    int pairs = 0;
    for (std::size_t i = 0; i < got.positions.size(); ++i) {
      for (std::size_t j = 0; j < got.positions.size(); ++j) {
        // Equal normals alone would also accept two parallel planes. The second condition requires
        // the offset between the points to have no part along the normal, which puts both in one
        // plane.
        const bool same_face = glm::length(g(got.normals[i]) - g(got.normals[j])) < 1e-6f &&
                               std::abs(glm::dot(g(got.positions[i]) - g(got.positions[j]), g(got.normals[i]))) < 1e-5f;
        const float du = got.uvs[j][0] - got.uvs[i][0];
        // Requiring a positive du skips a vertex paired with itself and keeps one direction of
        // each pair. With u at 0.25 and 0.75, du is 0.5 one way and is kept, and -0.5 the other
        // way and is dropped.
        if (!same_face || std::abs(got.uvs[j][1] - got.uvs[i][1]) > 1e-6f || du <= 1e-6f) {
          continue;
        }
        // Vertices on one face with different u lie at different points under a linear mapping, so
        // the vector being normalised is not zero.
        const glm::vec3 along = glm::normalize(g(got.positions[j]) - g(got.positions[i]));
        // For unit vectors a dot product of 1 means the same direction; a tangent pointing against
        // u would give -1.
        EXPECT_NEAR(glm::dot(along, g(got.tangents[i])), 1.0f, 1e-5f) << "vertices " << i << ", " << j;
        ++pairs;
      }
    }
    // Shows that the filter above let some pairs through, so the loop really compared something.
    EXPECT_GT(pairs, 0);
  }
}

// The device mesh is made before the kit runs; a kit failure releases it again.
TEST_F(PrimitiveTest, BadSizeLeavesNoMeshBehind) {
  // Each call has one zero or negative size and is otherwise valid, so that size alone causes the
  // throw.
  const std::vector<std::function<void()>> bad = {
      [&] {
        make_box_mesh(*ctx, {0.0f, 1.0f, 1.0f}, {1, 1, 1});
      },
      [&] {
        make_plane_mesh(*ctx, {1.0f, -1.0f}, {1, 1});
      },
      [&] { make_cone_mesh(*ctx, 0.0, 1.0, 8, 1); },
      [&] { make_sphere_mesh(*ctx, -1.0, 8, 4); },
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    // The probe shows where the id counter stands. The check relies on ids rising by one: if the
    // probe gets 10, a mesh left behind by the failed call would be stored under 11.
    const std::uint32_t probe = ctx->create_mesh(Mesh::draw_mode_std::triangles)->id;
    EXPECT_THROW(bad[i](), std::invalid_argument) << "case " << i;
    EXPECT_FALSE(device->meshes.contains(probe + 1)) << "case " << i;
  }
}

} // namespace
