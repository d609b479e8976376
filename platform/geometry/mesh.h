#pragma once
// A generated triangle mesh: vertices (position, normal, texture coordinate
// in double precision) and triangles as vertex index triples, both walked in
// order. Triangles wind counter-clockwise seen from outside, so
// cross(p1 - p0, p2 - p0) points along the outward normal. Shapes are centred
// on the origin with their axis along z. Meshes are immutable values.

#include <cstdint>
#include <vector>

#include "platform/geometry/gml.h"

namespace ostrel::platform::generator {

struct MeshVertex {
  gml::dvec3 position;
  gml::dvec3 normal;
  gml::vec<double, 2> texCoord;
};

struct Triangle {
  gml::uvec3 vertices;
};

class Mesh {
public:
  const std::vector<MeshVertex>& vertices() const { return vertices_; }
  const std::vector<Triangle>& triangles() const { return triangles_; }

protected:
  Mesh() = default;

  // Appends a flat grid of segments.u x segments.v quads centred at `centre`,
  // spanning centre +- u and centre +- v; u x v must point along `normal`.
  // Texture coordinates run 0..1 along u and v.
  void add_grid(const gml::dvec3& centre, const gml::dvec3& u, const gml::dvec3& v, const gml::dvec3& normal,
                int u_segments, int v_segments);

  std::uint32_t add_vertex(const gml::dvec3& position, const gml::dvec3& normal, const gml::dvec2& uv);
  void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);

  // Throws std::invalid_argument "<what> must be positive and finite" otherwise.
  static double check_size(double value, const char* what);
  // Segment counts below `minimum` are raised to it.
  static int clamp_count(int value, int minimum) { return value < minimum ? minimum : value; }

private:
  std::vector<MeshVertex> vertices_;
  std::vector<Triangle> triangles_;
};

} // namespace ostrel::platform::generator
