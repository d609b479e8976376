/*
 * Builds the side ring by ring from base to apex, then the base disc with vertices of its own,
 * because the rim needs a slanted normal on the side and a downward one on the disc.
 */
#include "platform/geometry/cone_mesh.h"

#include <cmath>

namespace ostrel::platform::generator {

ConeMesh::ConeMesh(double radius, double size, int slices, int segments, double start, double sweep) {
  check_size(radius, "Cone radius");
  check_size(size, "Cone size");
  check_size(sweep, "Cone sweep");
  slices = clamp_count(slices, 3);
  segments = clamp_count(segments, 1);
  const double height = 2.0 * size;

  // Side: one ring per segment boundary; the apex ring repeats the apex once
  // per slice so every slice keeps its own normal and u.
  const auto row = static_cast<std::uint32_t>(slices + 1);
  const auto side = static_cast<std::uint32_t>(vertices().size());
  for (int j = 0; j <= segments; ++j) {
    const double t = static_cast<double>(j) / segments;
    for (int i = 0; i <= slices; ++i) {
      const double s = static_cast<double>(i) / slices;
      const double a = start + sweep * s;
      const double c = std::cos(a), sn = std::sin(a);
      const double r = radius * (1.0 - t);
      // The normal is at right angles to the slant: with radius 1 and size 1 the height is 2, so
      // at angle 0 it is (2, 0, 1) normalised, against a slant of (-1, 0, 2).
      add_vertex({r * c, r * sn, -size + height * t}, gml::normalize(gml::dvec3{c * height, sn * height, radius}),
                 {s, t});
    }
  }
  for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(segments); ++j) {
    const bool apex_row = j + 1 == static_cast<std::uint32_t>(segments);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(slices); ++i) {
      const std::uint32_t i0 = side + j * row + i;
      add_triangle(i0, i0 + 1, i0 + row + 1);
      // In the last row the second triangle would join two copies of the apex, so it is left out.
      if (!apex_row) {
        add_triangle(i0, i0 + row + 1, i0 + row);
      }
    }
  }

  // Base disc, a fan around its centre.
  const gml::dvec3 down{0.0, 0.0, -1.0};
  const std::uint32_t centre = add_vertex({0.0, 0.0, -size}, down, {0.5, 0.5});
  for (int i = 0; i <= slices; ++i) {
    const double a = start + sweep * static_cast<double>(i) / slices;
    const double c = std::cos(a), sn = std::sin(a);
    add_vertex({radius * c, radius * sn, -size}, down, {0.5 + 0.5 * c, 0.5 + 0.5 * sn});
  }
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(slices); ++i) {
    // Rim point i is vertex centre + 1 + i; naming the later point first makes the disc face -z.
    add_triangle(centre, centre + 2 + i, centre + 1 + i);
  }
}

} // namespace ostrel::platform::generator
