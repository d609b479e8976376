/*
 * Generates box, cone, plane and sphere shapes on the CPU and uploads them as device meshes. The
 * public make functions differ only in the generator they wrap in a lambda; one shared template
 * runs it, converts the result to float arrays, uploads vertices and indices, and adds tangents
 * computed from those same arrays. The conversion needs no device, so it can be used on its own.
 */
#include "backend/graph/primitive_meshes.h"

#include <any>
#include <numbers>

#include "backend/device/device_context.h"
#include "backend/graph/mesh_data_view.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "platform/geometry/box_mesh.h"
#include "platform/geometry/cone_mesh.h"
#include "platform/geometry/plane_mesh.h"
#include "platform/geometry/sphere_mesh.h"

namespace ostrel::backend {

namespace generator = platform::generator;

namespace {

constexpr std::uint32_t float_kind = 0;
// Each attribute goes up as its own array under its own location; these meshes leave location 1
// unfilled.
constexpr std::uint32_t position_location = 0;
constexpr std::uint32_t normal_location = 2;
constexpr std::uint32_t tex_coord_location = 3;
constexpr std::uint32_t tangent_location = 4;

template <std::size_t N>
void upload(IDeviceContext<0>& context, std::uint32_t mesh, const std::vector<std::array<float, N>>& data,
            std::uint32_t location) {
  // The std::any carries a pointer to the vector, not a copy of the data, and its exact type,
  // const included, is what an any_cast has to name. The stride follows N: 12 bytes for a
  // position, 8 for a texture coordinate.
  const std::vector<std::array<float, N>>* pointer = &data;
  context.update_attribute(mesh, std::any(pointer), float_kind, sizeof(float), sizeof(float) * N, location);
}

// The device mesh comes first, so a failure of the kit or the upload leaves nothing behind.
template <class Build> std::shared_ptr<MeshWrapper> make_mesh(IDeviceContext<0>& context, Build&& build) {
  std::shared_ptr<Mesh> mesh = context.create_mesh(Mesh::draw_mode_std::triangles);
  // The generated mesh is a temporary that dies at the end of this statement, which is fine
  // because the conversion copies everything out of it.
  const MeshArrays arrays = to_mesh_arrays(build());
  auto wrapper = std::make_shared<MeshWrapper>(MeshWrapper{std::move(mesh), false});
  const std::uint32_t id = wrapper->mesh->id;
  upload(context, id, arrays.positions, position_location);
  upload(context, id, arrays.normals, normal_location);
  upload(context, id, arrays.tex_coords, tex_coord_location);
  // The pointer is to const, as in `upload`, so indices and attributes reach the context in the
  // same form. One triangle is three 32-bit indices, 12 bytes.
  const std::vector<std::array<std::uint32_t, 3>>* triangles = &arrays.triangles;
  context.update_indices(id, std::any(triangles), sizeof(std::uint32_t), sizeof(std::uint32_t) * 3);
  // Tangents depend on the triangles and texture coordinates as well as on positions and normals,
  // so all four arrays must be complete by now.
  const auto tangents =
      MeshDataView(&arrays.positions, &arrays.tex_coords, &arrays.triangles, &arrays.normals).gather_vertices();
  upload(context, id, tangents, tangent_location);
  return wrapper;
}

// The member pointer lets one function serve both positions and normals; each double is rounded to
// float.
std::array<float, 3> narrow(const generator::MeshVertex& v, const platform::gml::dvec3 generator::MeshVertex::*field) {
  const platform::gml::dvec3& d = v.*field;
  return {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
}

} // namespace

// The three vertex arrays stay parallel: element i of each belongs to vertex i, so the triangle
// indices can be copied unchanged. A mesh without vertices or triangles gives empty arrays.
MeshArrays to_mesh_arrays(const generator::Mesh& mesh) {
  MeshArrays out;
  const auto& vertices = mesh.vertices();
  out.positions.reserve(vertices.size());
  out.normals.reserve(vertices.size());
  out.tex_coords.reserve(vertices.size());
  for (const auto& vertex : vertices) {
    out.positions.push_back(narrow(vertex, &generator::MeshVertex::position));
    out.normals.push_back(narrow(vertex, &generator::MeshVertex::normal));
    out.tex_coords.push_back({static_cast<float>(vertex.texCoord[0]), static_cast<float>(vertex.texCoord[1])});
  }
  out.triangles.reserve(mesh.triangles().size());
  for (const auto& triangle : mesh.triangles()) {
    out.triangles.push_back({triangle.vertices[0], triangle.vertices[1], triangle.vertices[2]});
  }
  return out;
}

std::shared_ptr<MeshWrapper> make_box_mesh(IDeviceContext<0>& context, const std::array<float, 3>& size,
                                           const std::array<std::int32_t, 3>& segments) {
  // Capturing by reference is enough, as make_mesh runs the lambda before it returns.
  return make_mesh(context, [&] {
    return generator::BoxMesh({double{size[0]}, double{size[1]}, double{size[2]}},
                              {segments[0], segments[1], segments[2]});
  });
}

std::shared_ptr<MeshWrapper> make_cone_mesh(IDeviceContext<0>& context, const double& radius, const double& size,
                                            const int& slices, const int& segments) {
  return make_mesh(context,
                   [&] { return generator::ConeMesh(radius, size, slices, segments, 0.0, 2.0 * std::numbers::pi); });
}

std::shared_ptr<MeshWrapper> make_plane_mesh(IDeviceContext<0>& context, const std::array<float, 2>& size,
                                             const std::array<std::int32_t, 2>& segments) {
  return make_mesh(context, [&] {
    return generator::PlaneMesh({double{size[0]}, double{size[1]}}, {segments[0], segments[1]});
  });
}

std::shared_ptr<MeshWrapper> make_sphere_mesh(IDeviceContext<0>& context, const double& radius, const int& slices,
                                              const int& segments) {
  return make_mesh(context, [&] {
    // A full turn of 2 pi around the axis and a half turn of pi from pole to pole give a closed
    // sphere.
    return generator::SphereMesh(radius, slices, segments, 0.0, 2.0 * std::numbers::pi, 0.0, std::numbers::pi);
  });
}

} // namespace ostrel::backend
