#include "app/workspace/formats/scene_document.h"

#include <stdexcept>

#include "base/json_read.h"

namespace ostrel::kelvo {

nlohmann::json SceneSerializer::serialize() {
  nlohmann::json doc;
  doc["Spec_Ver"] = "0.0.1";
  doc["Save_Type"] = "json_1";
  const std::vector<std::shared_ptr<engine::IGameObject>> roots = scene_.root_objects();
  for (const auto& root : roots) {
    doc["Objs"].push_back(GameObjSerializer(root, store_).serialize());
  }
  return doc;
}

nlohmann::json GameObjSerializer::serialize() {
  nlohmann::json components;
  for (const auto& [type, component] : object_->component_service().get_components()) {
    const CompStorePack pack{type, component};
    store_.add(pack);
    components.push_back(*store_.index_of(pack));
  }
  nlohmann::json entry;
  entry["name"] = object_->name();
  entry["Components"] = std::move(components);
  for (const auto& child : object_->children()) {
    entry["Children"].push_back(GameObjSerializer(child, store_).serialize());
  }
  return entry;
}

void SceneDeserializer::deserialize(const nlohmann::json& data) {
  if (!data.is_object()) {
    throw std::invalid_argument("Scene document is not an object");
  }
  if (!data.contains("Objs")) {
    return;
  }
  for (const nlohmann::json& entry : data.at("Objs")) {
    GameObjDeserializer reader([this]() -> engine::Scene& { return scene_; }, store_);
    reader.deserialize(entry);
    scene_.add_obj(reader.object, nullptr);
  }
}

void GameObjDeserializer::deserialize(const nlohmann::json& entry) {
  if (depth_ > utils::json_max_depth) {
    throw std::invalid_argument("Objects nested deeper than " + std::to_string(utils::json_max_depth) + " levels");
  }
  object = scene_getter_().create_obj();
  object->set_name(entry.at("name").get<std::string>());
  const nlohmann::json& components = entry.at("Components");
  if (!components.is_null()) {
    for (const nlohmann::json& position : components) {
      const auto index = utils::json_integer<std::uint32_t>(position, "Components");
      if (index < store_.size()) {
        if (std::shared_ptr<engine::IComponent> component = store_.get(index).component) {
          object->add_component(std::move(component));
        }
      } else {
        store_.skipped.push_back("master.json: object \"" + object->name() + "\" lists component " +
                                 std::to_string(index) + ", past the " + std::to_string(store_.size()) +
                                 " of the component table: skipped");
      }
    }
  }
  if (!entry.contains("Children")) {
    return;
  }
  for (const nlohmann::json& child : entry.at("Children")) {
    GameObjDeserializer reader(scene_getter_, store_, depth_ + 1);
    reader.deserialize(child);
    scene_getter_().add_obj(reader.object, object);
  }
}

} // namespace ostrel::kelvo
