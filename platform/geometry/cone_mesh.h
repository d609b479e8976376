#pragma once
// A closed cone along z: base disc of `radius` at z = -size, apex at
// z = +size (size is the half height). `slices` split the sweep around the
// axis (starting at `start` radians from +x towards +y), `segments` split the
// side along the axis. Texture coordinates: u along the sweep, v from base
// (0) to apex (1) on the side; the base disc maps onto the unit square.

#include "platform/geometry/mesh.h"

namespace ostrel::platform::generator {

class ConeMesh : public Mesh {
public:
  // Throws std::invalid_argument for a radius, size or sweep that is not
  // positive; slices below 3 count as 3, segments below 1 as 1.
  explicit ConeMesh(double radius = 1.0, double size = 1.0, int slices = 32, int segments = 8, double start = 0.0,
                    double sweep = 6.283185307179586);
};

} // namespace ostrel::platform::generator
