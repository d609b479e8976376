#pragma once
// A sphere (or a part of one) centred on the origin with its poles on the z
// axis. `slices` split the sweep around z (from `slice_start` radians off +x
// towards +y), `segments` split the polar sweep (from `segment_start` radians
// off +z). Texture coordinates: u along the slices, v from 1 at the first
// segment ring to 0 at the last. Degenerate triangles at the poles are left out.

#include "platform/geometry/mesh.h"

namespace ostrel::platform::generator {

class SphereMesh : public Mesh {
public:
  // Throws std::invalid_argument for a radius or sweep that is not positive;
  // slices below 3 count as 3, segments below 2 as 2.
  explicit SphereMesh(double radius = 1.0, int slices = 32, int segments = 16, double slice_start = 0.0,
                      double slice_sweep = 6.283185307179586, double segment_start = 0.0,
                      double segment_sweep = 3.141592653589793);
};

} // namespace ostrel::platform::generator
