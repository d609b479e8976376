#pragma once
// The bone block of one skeleton, handed to the renderer once per frame.

#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace ostrel::backend {

// A transform as position, scale and rotation quaternion.
struct Pose {
  glm::vec3 position{0.0f};
  glm::vec3 scale{1.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

struct Skeleton {
  struct Bone {
    Pose pose; // the bone's current world transform
  };
  std::vector<Bone> bones;
  Pose root;
  bool changed = true;
};

} // namespace ostrel::backend
