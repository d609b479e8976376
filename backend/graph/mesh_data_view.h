#pragma once
// Tangents of a triangle mesh from its positions, texture coordinates and triangles (and normals
// when there are any). Used for the built-in shapes and for stored meshes that lack tangents.

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel::backend {

// Borrows the arrays; lives only while they do.
class MeshDataView {
public:
  using Vec3List = std::vector<std::array<float, 3>>;
  using Vec2List = std::vector<std::array<float, 2>>;
  using TriangleList = std::vector<std::array<std::uint32_t, 3>>;

  // `normals_` may be null or short; a vertex without a normal takes the one of the triangles
  // around it.
  MeshDataView(const Vec3List* positions_, const Vec2List* tex_coords_, const TriangleList* triangles_,
               const Vec3List* normals_ = nullptr);

  // One unit tangent per position, pointing where u grows: the face tangents of the triangles
  // that use the vertex, summed and made orthogonal to its normal. A vertex without a usable
  // face tangent (degenerate UVs, unused) gets some unit vector orthogonal to its normal.
  // A triangle index at or past the positions or texture coordinates throws
  // std::out_of_range "invalid vector subscript".
  Vec3List gather_vertices() const;

  // The same over the given arrays.
  static Vec3List compute_tangents(const Vec3List& positions, const Vec2List& tex_coords,
                                   const TriangleList& triangles);
  static Vec3List compute_tangents(const Vec3List& positions, const Vec3List& normals, const Vec2List& tex_coords,
                                   const TriangleList& triangles);

  // The normalised tangent of one triangle, in single precision. Unguarded: texture coordinates
  // on one line give non-finite components.
  static std::array<float, 3> triangle_tangent(const std::array<float, 3>& p0, const std::array<float, 3>& p1,
                                               const std::array<float, 3>& p2, const std::array<float, 2>& uv0,
                                               const std::array<float, 2>& uv1, const std::array<float, 2>& uv2);

  const Vec3List* positions;
  const Vec2List* tex_coords;
  const TriangleList* triangles;
  const Vec3List* normals;
};

} // namespace ostrel::backend
