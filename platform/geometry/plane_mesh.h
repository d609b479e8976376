#pragma once
// A flat plane in z = 0 facing +z, centred on the origin: size is the half
// extent along x and y, segments the number of quads along each.

#include "platform/geometry/mesh.h"

namespace ostrel::platform::generator {

class PlaneMesh : public Mesh {
public:
  // Throws std::invalid_argument for a size that is not positive; segment
  // counts below 1 count as 1.
  explicit PlaneMesh(const gml::dvec2& size = {1.0, 1.0}, const gml::ivec2& segments = {8, 8});
};

} // namespace ostrel::platform::generator
