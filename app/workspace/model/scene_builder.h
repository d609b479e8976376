#pragma once
// The primitives of the creation menu (cone, cube, plane, sphere, directional
// and spot light) and the default scene. Each builder returns a new object
// outside the tree; the caller adds it.
//
// Thread rules: main thread only. Needs the renderer back end with a device.

#include <filesystem>
#include <memory>

#include "app/workspace/model/material_provider.h"
#include "app/workspace/model/scene_model.h"
#include "engine/game_object.h"

namespace ostrel::kelvo {

class SceneBuilder {
public:
  SceneBuilder(SceneModel& model, MaterialProvider& materials) : model_(model), materials_(materials) {}

  std::shared_ptr<engine::IGameObject> add_cone();
  std::shared_ptr<engine::IGameObject> add_cube();
  // Scaled 20 and laid flat as a floor.
  std::shared_ptr<engine::IGameObject> add_plane();
  std::shared_ptr<engine::IGameObject> add_sphere();
  std::shared_ptr<engine::IGameObject> add_dir_light();
  std::shared_ptr<engine::IGameObject> add_spot_light();

  // Imports a model file into the scene; empty when that failed.
  std::shared_ptr<engine::IGameObject> import_3D(const std::filesystem::path& path);

private:
  SceneModel& model_;
  MaterialProvider& materials_;
};

// A cube and a spot light above and behind it, tilted towards the origin, as root objects.
void create_default_scene(SceneModel& model, MaterialProvider& materials);

} // namespace ostrel::kelvo
