#pragma once
// A device mesh handle as the scene holds it.

#include <memory>

#include "backend/pass_base/texture.h"

namespace ostrel::backend {

// A shared device mesh and whether it is dynamic (false for the built-in shapes).
struct MeshWrapper {
  std::shared_ptr<Mesh> mesh;
  bool dynamic = false;
};

} // namespace ostrel::backend
