#pragma once
// A material of the renderer's material registry, as far as the scene holds and pushes it.

#include <cstdint>
#include <string>

namespace ostrel::backend {

// Owned by the material registry; the scene's material components hold it weakly.
struct Material {
  std::uint32_t id = 0;
  std::string name;
};

} // namespace ostrel::backend
