/*
 * Copies the camera record field by field into a new view, so the caller gets a snapshot that
 * later camera changes do not update; a view field not assigned here keeps its default.
 */
#include "engine/overlay_view.h"

namespace ostrel::engine {

backend::draw::Camera3D overlay_view(const backend::Camera& camera) {
  backend::draw::Camera3D view;
  view.fovy = camera.fovy;
  view.near_plane = camera.near_plane;
  view.far_plane = camera.far_plane;
  view.up_vector = camera.up_vector;
  view.front_vector = camera.front_vector;
  view.width = static_cast<std::uint32_t>(camera.dimension.width);
  view.height = static_cast<std::uint32_t>(camera.dimension.height);
  view.position = camera.position;
  view.scale = camera.scale;
  view.rotation = camera.rotation;
  return view;
}

} // namespace ostrel::engine
