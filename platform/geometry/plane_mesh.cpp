/*
 * Builds the plane as one grid, with u along x and v along y so that it faces +z.
 */
#include "platform/geometry/plane_mesh.h"

namespace ostrel::platform::generator {

PlaneMesh::PlaneMesh(const gml::dvec2& size, const gml::ivec2& segments) {
  add_grid({0.0, 0.0, 0.0}, {check_size(size[0], "Plane size x"), 0.0, 0.0},
           {0.0, check_size(size[1], "Plane size y"), 0.0}, {0.0, 0.0, 1.0}, segments[0], segments[1]);
}

} // namespace ostrel::platform::generator
