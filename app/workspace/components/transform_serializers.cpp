/*
 * Converts transform, mesh and material components to JSON and back. A transform is stored by
 * value as three vectors, while meshes and materials are stored only as positions in their device
 * stores. Saving looks up each object's position, and loading asks the store for the object at
 * that position. The stores must therefore be filled, in the order they had at saving, before a
 * mesh or material component is loaded.
 */
#include "app/workspace/components/transform_serializers.h"

#include "app/workspace/components/json_values.h"

namespace ostrel::kelvo {

using namespace json_values;

namespace {

// Each number element of `list` as a store position; others are skipped.
template <typename F> void each_position(const nlohmann::json& list, const char* key, F&& f) {
  for (const nlohmann::json& element : list) {
    // Skipping closes the gap: [4, null, 7] calls f twice, for 4 and 7, so a loaded list can be
    // shorter than the stored one.
    if (element.is_number()) {
      f(position(element, key));
    }
  }
}

} // namespace

nlohmann::json translation_data(const engine::TranslationComponent& component) {
  nlohmann::json data;
  data["translate"] = vector_data(component.translate, upper_xyz);
  data["rotate"] = vector_data(component.rotate, upper_xyz);
  data["scale"] = vector_data(component.scale, upper_xyz);
  return data;
}

std::shared_ptr<engine::TranslationComponent> read_translation(const nlohmann::json& data) {
  auto component = std::make_shared<engine::TranslationComponent>();
  component->translate = read_vector(member(data, "translate"), upper_xyz);
  component->rotate = read_vector(member(data, "rotate"), upper_xyz);
  component->scale = read_vector(member(data, "scale"), upper_xyz);
  return component;
}

nlohmann::json TranslationLoaderSaver::save(const std::shared_ptr<engine::TranslationComponent>& component) {
  return translation_data(*component);
}

std::shared_ptr<engine::TranslationComponent> TranslationLoaderSaver::load(const nlohmann::json& data) {
  return read_translation(data);
}

nlohmann::json MeshLoaderSaver::save(const std::shared_ptr<engine::MeshComponent>& component) {
  nlohmann::json data;
  // Set to an array up front, so that a component without meshes is stored as [] and not as null.
  data["meshes"] = nlohmann::json::array();
  for (const std::shared_ptr<backend::MeshWrapper>& mesh : *component->meshes()) {
    // An empty entry has no identity in the store and draws nothing.
    if (mesh && mesh->mesh) {
      data["meshes"].push_back(position_in(meshes_, mesh));
    }
  }
  return data;
}

std::shared_ptr<engine::MeshComponent> MeshLoaderSaver::load(const nlohmann::json& data) {
  auto component = std::make_shared<engine::MeshComponent>();
  auto list = std::make_shared<engine::MeshComponent::MeshList>();
  each_position(data.at("meshes"), "meshes", [&](std::uint32_t index) { list->push_back(meshes_.get(index)); });
  // The list is filled first and then replaces the component's own, so entries are never appended
  // to an existing one.
  component->meshes() = std::move(list);
  return component;
}

nlohmann::json MaterialLoaderSaver::save(const std::shared_ptr<engine::MaterialComponent>& component) {
  nlohmann::json data;
  data["materials"] = nlohmann::json::array();
  // The component holds weak pointers, so the objects taken from the store in load are not kept
  // alive by it.
  for (const std::weak_ptr<backend::Material>& material : component->materials()) {
    data["materials"].push_back(position_in(materials_, material));
  }
  return data;
}

std::shared_ptr<engine::MaterialComponent> MaterialLoaderSaver::load(const nlohmann::json& data) {
  auto component = std::make_shared<engine::MaterialComponent>();
  each_position(member(data, "materials"), "materials",
                [&](std::uint32_t index) { component->materials().push_back(materials_.get(index)); });
  return component;
}

} // namespace ostrel::kelvo
