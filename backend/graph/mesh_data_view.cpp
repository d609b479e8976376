/*
 * Sums face tangents and face normals onto the vertices that use them, then turns each vertex's
 * sum into one unit tangent perpendicular to its normal. Both compute_tangents overloads wrap the
 * caller's arrays in a short-lived view and call gather_vertices, which goes over the triangles
 * first and the vertices second. triangle_tangent checks nothing, so gather_vertices filters out
 * its non-finite results before they reach a sum.
 */
#include "backend/graph/mesh_data_view.h"

#include <cmath>

#include <glm/glm.hpp>

#include "backend/device/map_at.h"

namespace ostrel::backend {

namespace {

glm::vec3 to_glm(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

bool is_finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Some unit vector orthogonal to `normal` (any unit vector when the normal is zero).
glm::vec3 any_orthogonal(const glm::vec3& normal) {
  const glm::vec3 a = glm::abs(normal);
  // Crossing with the axis least aligned with the normal keeps the result well conditioned.
  const glm::vec3 axis = a.x <= a.y && a.x <= a.z ? glm::vec3{1, 0, 0}
                         : a.y <= a.z             ? glm::vec3{0, 1, 0}
                                                  : glm::vec3{0, 0, 1};
  const glm::vec3 t = glm::cross(normal, axis);
  const float length = glm::length(t);
  // A zero or NaN length fails the test and yields the x axis. For normal (0, 0, 1) the x axis is
  // crossed with it and the result is (0, 1, 0).
  return length > 0.0f ? t / length : glm::vec3{1, 0, 0};
}

} // namespace

MeshDataView::MeshDataView(const Vec3List* positions_, const Vec2List* tex_coords_, const TriangleList* triangles_,
                           const Vec3List* normals_)
    : positions(positions_), tex_coords(tex_coords_), triangles(triangles_), normals(normals_) {}

std::array<float, 3> MeshDataView::triangle_tangent(const std::array<float, 3>& p0, const std::array<float, 3>& p1,
                                                    const std::array<float, 3>& p2, const std::array<float, 2>& uv0,
                                                    const std::array<float, 2>& uv1, const std::array<float, 2>& uv2) {
  const glm::vec3 e1 = to_glm(p1) - to_glm(p0);
  const glm::vec3 e2 = to_glm(p2) - to_glm(p0);
  const float du1 = uv1[0] - uv0[0];
  const float dv1 = uv1[1] - uv0[1];
  const float du2 = uv2[0] - uv0[0];
  const float dv2 = uv2[1] - uv0[1];
  // Inverse determinant of the UV edges, whose sign matters too. With edges (2, 0, 0) and (0, 1,
  // 0) and UV edges (1, 0) and (0, 1), r is 1 and the tangent (1, 0, 0); with the first UV edge
  // mirrored to (-1, 0), r is -1 and the tangent becomes (-1, 0, 0).
  const float r = 1.0f / (du1 * dv2 - du2 * dv1);
  glm::vec3 t = (e1 * dv2 - e2 * dv1) * r;
  t = t * (1.0f / std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z));
  return {t.x, t.y, t.z};
}

MeshDataView::Vec3List MeshDataView::gather_vertices() const {
  const std::size_t count = positions->size();
  std::vector<glm::vec3> tangent_sum(count, glm::vec3{0.0f});
  std::vector<glm::vec3> face_normal_sum(count, glm::vec3{0.0f});

  for (const auto& triangle : *triangles) {
    std::array<std::array<float, 3>, 3> p;
    std::array<std::array<float, 2>, 3> uv;
    for (std::size_t c = 0; c < 3; ++c) {
      // The index is checked against both arrays here, which keeps the unchecked indexing of the
      // sums below in range: they have one entry per position.
      p[c] = vector_at(*positions, triangle[c]);
      uv[c] = vector_at(*tex_coords, triangle[c]);
    }
    const glm::vec3 face_tangent = to_glm(triangle_tangent(p[0], p[1], p[2], uv[0], uv[1], uv[2]));
    // Area-weighted, so slivers count little.
    const glm::vec3 face_normal = glm::cross(to_glm(p[1]) - to_glm(p[0]), to_glm(p[2]) - to_glm(p[0]));
    for (const std::uint32_t index : triangle) {
      // Degenerate UVs give no direction; such a face adds nothing.
      if (is_finite(face_tangent)) {
        tangent_sum[index] += face_tangent;
      }
      if (is_finite(face_normal)) {
        face_normal_sum[index] += face_normal;
      }
    }
  }

  Vec3List out(count);
  for (std::size_t k = 0; k < count; ++k) {
    // With 4 positions and 3 normals, vertex 3 falls back to its face normal sum.
    glm::vec3 n = normals && k < normals->size() ? to_glm((*normals)[k]) : face_normal_sum[k];
    const float n_length = glm::length(n);
    n = n_length > 0.0f && std::isfinite(n_length) ? n / n_length : glm::vec3{0.0f};
    // Needs n to be unit length or zero. With n (0, 0, 1) and sum (3, 0, 4) the dot is 4 and (3,
    // 0, 0) is left; a zero n removes nothing.
    glm::vec3 t = tangent_sum[k] - n * glm::dot(n, tangent_sum[k]);
    const float t_length = glm::length(t);
    // A tangent sum that nearly cancels (mirrored UVs meeting at a vertex) is no better than none.
    t = t_length > 1e-6f ? t / t_length : any_orthogonal(n);
    out[k] = {t.x, t.y, t.z};
  }
  return out;
}

MeshDataView::Vec3List MeshDataView::compute_tangents(const Vec3List& positions, const Vec2List& tex_coords,
                                                      const TriangleList& triangles) {
  return MeshDataView(&positions, &tex_coords, &triangles).gather_vertices();
}

MeshDataView::Vec3List MeshDataView::compute_tangents(const Vec3List& positions, const Vec3List& normals,
                                                      const Vec2List& tex_coords, const TriangleList& triangles) {
  // Normals come second here but last in the constructor. They share their type with positions, so
  // swapping the two would still compile.
  return MeshDataView(&positions, &tex_coords, &triangles, &normals).gather_vertices();
}

} // namespace ostrel::backend
