#pragma once
// The editor's thin layer over the engine scene: components added by name, an
// object's material swapped, objects detached, sub-group files written and
// read, 3D model files imported.
//
// Thread rules: main thread only; no locks.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "backend/graph/material.h"
#include "engine/game_object.h"
#include "engine/material_component.h"
#include "engine/scene.h"
#include "modelio/scene_importer.h"

namespace ostrel::kelvo {

class SceneModel {
public:
  explicit SceneModel(engine::Scene& scene) : scene_(scene) {}

  engine::Scene& get_scene() { return scene_; }

  // "Translation", "Graphics", "Light" or "Surface" (exact case) adds a new
  // default component beside any of its type; other names add nothing.
  void add_component(const std::shared_ptr<engine::IGameObject>& object, std::string_view name);
  // Components are never removed through this layer.
  void remove_component();
  // Replaces the first material, or appends to an empty list.
  void set_material(const std::shared_ptr<engine::MaterialComponent>& component,
                    const std::weak_ptr<backend::Material>& material);
  // Takes the object out of its parent or the root list; false when it was in neither. The
  // materials a model import made, when the removed objects held its root or used them and no
  // object left in the scene uses them, leave the material registry (with their textures).
  bool remove_object(const std::shared_ptr<engine::IGameObject>& object);
  // No copy is made: the same handle comes back.
  std::shared_ptr<engine::IGameObject> duplicate_object(const std::shared_ptr<engine::IGameObject>& object);

  // Writes the objects with their subtrees and assets; false when the file
  // could not be written whole.
  bool export_sub_group(const std::filesystem::path& file,
                        const std::vector<std::shared_ptr<engine::IGameObject>>& objects);
  // Adds the file's objects to the scene. Throws std::runtime_error "Cannot
  // Open File" when it cannot be opened and the reader's errors for bad
  // content; the scene is then unchanged.
  bool import_sub_group(const std::filesystem::path& file);

  // The model's root object, already in the scene; empty when the import failed.
  std::shared_ptr<engine::IGameObject> import_3D_Obj(std::string_view path);
  // The same over a read of `path` made apart (modelIO::read_model_file, on any thread), with the
  // cause of a failure and the note on what came in.
  modelIO::ImportOutcome import_3D_read(std::string_view path, modelIO::ModelRead read);

private:
  // The materials one model import made, by its root object.
  struct Imported {
    std::weak_ptr<engine::IGameObject> root;
    std::vector<std::weak_ptr<backend::Material>> materials;
  };
  void release_materials(const std::vector<std::shared_ptr<engine::IGameObject>>& removed);

  engine::Scene& scene_;
  std::vector<Imported> imported_;
};

// A getter that returns the model's scene on every call (the model must outlive it).
std::function<engine::Scene&()> get_scene_handle(SceneModel& model);

} // namespace ostrel::kelvo
