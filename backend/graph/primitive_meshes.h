#pragma once
// Ready-to-draw device meshes of the built-in shapes. Each shape is centred on the origin with its
// axis along z; sizes are half extents. Attribute locations: 0 positions, 2 normals, 3 texture
// coordinates, 4 tangents (one per vertex); triangles as index data.
//
// Thread rules: none of their own; they work on the given immediate context, whose uploads run
// under the device's resource lock.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel::platform::generator {
class Mesh;
}

namespace ostrel::backend {

template <int N> class IDeviceContext;
struct MeshWrapper;

// One generated mesh in single precision: one entry per kit vertex (in kit order) in the first
// three arrays, one per kit triangle in `triangles`.
struct MeshArrays {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 2>> tex_coords;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

MeshArrays to_mesh_arrays(const platform::generator::Mesh& mesh);

// Errors of the device layer and of the kit (a size that is not positive: std::invalid_argument)
// propagate; the caller then holds no wrapper.
std::shared_ptr<MeshWrapper> make_box_mesh(IDeviceContext<0>& context, const std::array<float, 3>& size,
                                           const std::array<std::int32_t, 3>& segments);
std::shared_ptr<MeshWrapper> make_cone_mesh(IDeviceContext<0>& context, const double& radius, const double& size,
                                            const int& slices, const int& segments);
std::shared_ptr<MeshWrapper> make_plane_mesh(IDeviceContext<0>& context, const std::array<float, 2>& size,
                                             const std::array<std::int32_t, 2>& segments);
std::shared_ptr<MeshWrapper> make_sphere_mesh(IDeviceContext<0>& context, const double& radius, const int& slices,
                                              const int& segments);

} // namespace ostrel::backend
