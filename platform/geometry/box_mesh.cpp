#include "platform/geometry/box_mesh.h"

namespace ostrel::platform::generator {

BoxMesh::BoxMesh(const gml::dvec3& size, const gml::ivec3& segments) {
  const gml::dvec3 x{check_size(size[0], "Box size x"), 0.0, 0.0};
  const gml::dvec3 y{0.0, check_size(size[1], "Box size y"), 0.0};
  const gml::dvec3 z{0.0, 0.0, check_size(size[2], "Box size z")};
  const gml::dvec3 nx{1.0, 0.0, 0.0}, ny{0.0, 1.0, 0.0}, nz{0.0, 0.0, 1.0};
  // Each face picks (u, v) with u x v along its outward normal.
  add_grid(x, y, z, nx, segments[1], segments[2]);
  add_grid(-x, z, y, -nx, segments[2], segments[1]);
  add_grid(y, z, x, ny, segments[2], segments[0]);
  add_grid(-y, x, z, -ny, segments[0], segments[2]);
  add_grid(z, x, y, nz, segments[0], segments[1]);
  add_grid(-z, y, x, -nz, segments[1], segments[0]);
}

} // namespace ostrel::platform::generator
