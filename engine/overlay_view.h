#pragma once
// The view an editor overlay (selection hull, gizmo) draws from: the camera record as the draw
// pass takes it. Pure function, any thread.

#include "backend/pass_base/camera.h"
#include "backend/passes/draw_pass.h"

namespace ostrel::engine {

backend::draw::Camera3D overlay_view(const backend::Camera& camera);

} // namespace ostrel::engine
