/*
 * Builds rings of vertices from segment_start onwards, then joins neighbouring rings into
 * triangles; position and normal share a direction, so one unit vector serves both.
 */
#include "platform/geometry/sphere_mesh.h"

#include <cmath>

namespace ostrel::platform::generator {

SphereMesh::SphereMesh(double radius, int slices, int segments, double slice_start, double slice_sweep,
                       double segment_start, double segment_sweep) {
  check_size(radius, "Sphere radius");
  check_size(slice_sweep, "Sphere slice sweep");
  check_size(segment_sweep, "Sphere segment sweep");
  slices = clamp_count(slices, 3);
  segments = clamp_count(segments, 2);

  const auto row = static_cast<std::uint32_t>(slices + 1);
  std::vector<bool> pole_ring(static_cast<std::size_t>(segments) + 1);
  for (int j = 0; j <= segments; ++j) {
    const double t = static_cast<double>(j) / segments;
    const double theta = segment_start + segment_sweep * t;
    const double st = std::sin(theta), ct = std::cos(theta);
    // sin(pi) comes out near 1.2e-16 and not as 0, hence the tolerance. A partial sweep that stops
    // short of a pole has no such ring and keeps both triangles.
    pole_ring[static_cast<std::size_t>(j)] = std::abs(st) < 1e-12;
    for (int i = 0; i <= slices; ++i) {
      const double s = static_cast<double>(i) / slices;
      const double phi = slice_start + slice_sweep * s;
      const gml::dvec3 n{st * std::cos(phi), st * std::sin(phi), ct};
      add_vertex(n * radius, n, {s, 1.0 - t});
    }
  }
  for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(segments); ++j) {
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(slices); ++i) {
      const std::uint32_t i0 = j * row + i;
      // A ring on a pole collapses to one point: its quads are triangles.
      if (!pole_ring[j + 1]) {
        // With the next ring on a pole, i0 + row and i0 + row + 1 are one point, so this triangle
        // would have no area.
        add_triangle(i0, i0 + row, i0 + row + 1);
      }
      if (!pole_ring[j]) {
        add_triangle(i0, i0 + row + 1, i0 + 1);
      }
    }
  }
}

} // namespace ostrel::platform::generator
