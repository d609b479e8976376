#pragma once
// The view and projection with which the camera-side passes place the scene.
// The ambient and light passes compare depth for equality, so every pass takes
// its matrices from here and computes them in the same order, to the bit.
// Matrices are single precision, column-major, applied to column vectors;
// pure functions, any thread.

#include <glm/glm.hpp>

#include "backend/graph/camera.h"
#include "backend/graph/instance.h"

namespace ostrel::backend {

// look_at from the camera's world position along its forward and up vectors,
// both turned by the camera's world transform T(position) R(rotation).
glm::mat4 compute_camera_view(const Camera& camera);

// compute_camera_view(camera) times T(position) R(rotation) S(scale) of the instance.
glm::mat4 compute_model_view(const Instance& instance, const Camera& camera);

// The camera passes' fixed perspective: tan(22.5) (radians) as the half-angle
// tangent, near 0.1, far 100, depth -1..1; only the aspect width / height is
// taken from the camera, never its field of view, near or far.
glm::mat4 camera_projection(const Camera& camera);

// T(0, 0, 0.5) S(1, 1, 0.5): maps the projection's depth -1..1 to 0..1.
glm::mat4 depth_range_matrix();

// depth_range_matrix() times camera_projection(camera) times
// compute_model_view(instance, camera): an instance's clip transform in the
// ambient and light passes.
glm::mat4 instance_clip_transform(const Instance& instance, const Camera& camera);

} // namespace ostrel::backend
