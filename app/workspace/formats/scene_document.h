#pragma once
// The scene's object tree ("master.json"): every object's name, its
// components by position in the component table, and its children.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/workspace/store/component_store.h"
#include "engine/game_object.h"
#include "engine/scene.h"

namespace ostrel::kelvo {

// Adds every written component to the component store, which fixes its position.
class SceneSerializer : public IJsonSerialize {
public:
  SceneSerializer(engine::Scene& scene, ComponentStore& store) : scene_(scene), store_(store) {}
  nlohmann::json serialize() override;

private:
  engine::Scene& scene_;
  ComponentStore& store_;
};

class GameObjSerializer : public IJsonSerialize {
public:
  GameObjSerializer(std::shared_ptr<engine::IGameObject> object, ComponentStore& store)
      : object_(std::move(object)), store_(store) {}
  nlohmann::json serialize() override;

private:
  std::shared_ptr<engine::IGameObject> object_;
  ComponentStore& store_;
};

class SceneDeserializer : public IJsonDeserialize {
public:
  SceneDeserializer(engine::Scene& scene, ComponentStore& store) : scene_(scene), store_(store) {}
  // Adds the document's root objects, with their subtrees, to the scene.
  void deserialize(const nlohmann::json& data) override;

private:
  engine::Scene& scene_;
  ComponentStore& store_;
};

class GameObjDeserializer : public IJsonDeserialize {
public:
  GameObjDeserializer(std::function<engine::Scene&()> scene_getter, ComponentStore& store, int depth = 0)
      : scene_getter_(std::move(scene_getter)), store_(store), depth_(depth) {}
  // Builds `object` with its children attached; positions the component
  // table does not hold are ignored. Nesting deeper than
  // utils::json_max_depth is refused.
  void deserialize(const nlohmann::json& entry) override;

  std::shared_ptr<engine::IGameObject> object;

private:
  std::function<engine::Scene&()> scene_getter_;
  ComponentStore& store_;
  int depth_;
};

// The root objects of the scene document in the file, each with its subtree,
// built outside the scene as GameObjDeserializer builds them while the text
// streams in: no document tree is made. A missing file or a document that is
// no object throws std::invalid_argument "Scene document is not an object";
// other failures throw as read_json_table does, naming the file and the root
// object ("object {n}", with its name once read).
std::vector<std::shared_ptr<engine::IGameObject>> read_scene_objects(const std::filesystem::path& path,
                                                                     const std::function<engine::Scene&()>& scene,
                                                                     ComponentStore& store);

} // namespace ostrel::kelvo
