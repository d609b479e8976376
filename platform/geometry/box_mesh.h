#pragma once
// A box centred on the origin: size is the half extent per axis, segments the
// number of quads along each axis. Each face has its own vertices (flat
// normals) and texture coordinates 0..1.

#include "platform/geometry/mesh.h"

namespace ostrel::platform::generator {

class BoxMesh : public Mesh {
public:
  // Throws std::invalid_argument for a size that is not positive; segment
  // counts below 1 count as 1.
  explicit BoxMesh(const gml::dvec3& size = {1.0, 1.0, 1.0}, const gml::ivec3& segments = {8, 8, 8});
};

} // namespace ostrel::platform::generator
