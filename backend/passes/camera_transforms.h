#pragma once
// The view and projection with which the camera-side passes place the scene.
// The ambient and light passes compare depth for equality, so every pass takes
// its matrices from here and computes them in the same order, to the bit.
// Matrices are single precision, column-major, applied to column vectors;
// pure functions, any thread.

#include <glm/glm.hpp>

#include "backend/pass_base/camera.h"
#include "backend/pass_base/instance.h"

namespace ostrel::backend {

// look_at from the camera's world position along its forward and up vectors,
// both turned by the camera's world transform T(position) R(rotation).
glm::mat4 compute_camera_view(const Camera& camera);

// compute_camera_view(camera) times T(position) R(rotation) S(scale) of the instance.
glm::mat4 compute_model_view(const Instance& instance, const Camera& camera);

// The right-handed perspective of a vertical field of view in degrees (turned
// into radians here, and only here), the aspect width / height, near and far;
// depth -1..1. A degenerate input (field of view outside (0, 180), a zero
// aspect, near <= 0 or far <= near) is clamped to the nearest usable value
// rather than giving an infinite or NaN matrix.
glm::mat4 perspective_projection(double fovy_degrees, double aspect, double near_plane, double far_plane);

// perspective_projection of the camera's field of view, its dimension's
// aspect, near and far: the one projection of every camera-side pass
// (ambient, light, environment, draw and pick).
glm::mat4 camera_projection(const Camera& camera);

// T(0, 0, 0.5) S(1, 1, 0.5): maps the projection's depth -1..1 to 0..1.
glm::mat4 depth_range_matrix();

// depth_range_matrix() times camera_projection(camera) times
// compute_model_view(instance, camera): an instance's clip transform in the
// ambient and light passes.
glm::mat4 instance_clip_transform(const Instance& instance, const Camera& camera);

} // namespace ostrel::backend
