/*
 * Appends vertices, triangles and whole quad grids to the mesh being built, with indices counted
 * over the whole mesh so that several parts can follow one another.
 */
#include "platform/geometry/mesh.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace ostrel::platform::generator {

void Mesh::add_grid(const gml::dvec3& centre, const gml::dvec3& u, const gml::dvec3& v, const gml::dvec3& normal,
                    int u_segments, int v_segments) {
  u_segments = clamp_count(u_segments, 1);
  v_segments = clamp_count(v_segments, 1);
  const auto first = static_cast<std::uint32_t>(vertices_.size());
  for (int b = 0; b <= v_segments; ++b) {
    const double t = static_cast<double>(b) / v_segments;
    for (int a = 0; a <= u_segments; ++a) {
      const double s = static_cast<double>(a) / u_segments;
      // s and t run over 0..1 and are stretched to -1..1 around the centre: with 2 segments s is
      // 0, 0.5, 1 and the factor of u is -1, 0, 1.
      add_vertex(centre + u * (2.0 * s - 1.0) + v * (2.0 * t - 1.0), normal, {s, t});
    }
  }
  const auto row = static_cast<std::uint32_t>(u_segments + 1);
  for (std::uint32_t b = 0; b < static_cast<std::uint32_t>(v_segments); ++b) {
    for (std::uint32_t a = 0; a < static_cast<std::uint32_t>(u_segments); ++a) {
      const std::uint32_t i0 = first + b * row + a;
      // The corners turn from u towards v, so both triangles face along u x v.
      add_triangle(i0, i0 + 1, i0 + row + 1);
      add_triangle(i0, i0 + row + 1, i0 + row);
    }
  }
}

std::uint32_t Mesh::add_vertex(const gml::dvec3& position, const gml::dvec3& normal, const gml::dvec2& uv) {
  vertices_.push_back({position, normal, uv});
  return static_cast<std::uint32_t>(vertices_.size() - 1);
}

void Mesh::add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { triangles_.push_back({{a, b, c}}); }

double Mesh::check_size(double value, const char* what) {
  // NaN is caught by isfinite; `value <= 0.0` alone would let it through.
  if (!std::isfinite(value) || value <= 0.0) {
    throw std::invalid_argument(std::string(what) + " must be positive and finite");
  }
  return value;
}

} // namespace ostrel::platform::generator
