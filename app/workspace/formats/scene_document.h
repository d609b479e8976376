#pragma once
// The scene's object tree ("master.json"): every object's name, its
// components by position in the component table, and its children.

#include <functional>
#include <memory>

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

} // namespace ostrel::kelvo
