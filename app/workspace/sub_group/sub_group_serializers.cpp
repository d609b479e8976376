/*
 * Converts five component classes to JSON and back. Transforms and the drawn flag are stored by
 * value; meshes, materials and sky textures are stored as indices. Saving one of those adds the
 * resource to its store and writes the index found there, and loading fetches it from the same
 * kind of store by that index. set_stores must therefore run first, and on import the stores must
 * be filled before any component is loaded.
 */
#include "app/workspace/sub_group/sub_group_serializers.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/json_read.h"
#include "app/workspace/sub_group/sub_group_log.h"

namespace ostrel::engine::sub_group {

namespace {

// Widening a float to double is exact: 0.1f becomes 0.10000000149011612, and number_at narrows
// that back to the same float.
nlohmann::json vec3(const glm::vec3& v) { return {{"X", double(v.x)}, {"Y", double(v.y)}, {"Z", double(v.z)}}; }

float number_at(const nlohmann::json& object, const char* key) {
  const nlohmann::json& value = object.at(key);
  // A double beyond a float's range has no float value.
  if (!value.is_number() || !(std::abs(value.get<double>()) <= std::numeric_limits<float>::max())) {
    throw std::invalid_argument(std::string("\"") + key + "\" must be a number, not " + value.dump());
  }
  return value.get<float>();
}

glm::vec3 read_vec3(const nlohmann::json& data, const char* key) {
  const nlohmann::json& value = data.at(key);
  return {number_at(value, "X"), number_at(value, "Y"), number_at(value, "Z")};
}

// The elements of `data[key]` that are numbers, as store indices; other elements are skipped.
template <typename F> void each_index(const nlohmann::json& data, const char* key, F&& use) {
  // Saving a component with nothing to list yields null JSON. This test lets that load as an empty
  // list instead of throwing.
  if (!data.is_object() || !data.contains(key) || !data.at(key).is_array()) {
    return;
  }
  for (const nlohmann::json& element : data.at(key)) {
    if (element.is_number()) {
      use(utils::json_integer<std::uint32_t>(element, key));
    }
  }
}

} // namespace

void IComponentSerializer::set_stores(StoreSet& stores) {
  components = stores.components.get();
  meshes = stores.meshes.get();
  textures = stores.textures.get();
  samplers = stores.samplers.get();
  materials = stores.materials.get();
}

void CompSerializerQuery::add_serializer(std::unique_ptr<IComponentSerializer> serializer, const std::type_info& type) {
  serializers_[std::type_index(type)] = std::move(serializer);
}

IComponentSerializer* CompSerializerQuery::find_serializer(std::type_index type) const {
  const auto found = serializers_.find(type);
  return found == serializers_.end() ? nullptr : found->second.get();
}

std::vector<IComponentSerializer*> CompSerializerQuery::list_serializers() const {
  std::vector<IComponentSerializer*> list;
  // The map is ordered by type_index, not by registration, and that order may differ between runs,
  // so nothing should depend on it.
  for (const auto& entry : serializers_) {
    list.push_back(entry.second.get());
  }
  return list;
}

nlohmann::json TranslationLoaderSaver::save(const TranslationComponent& component) {
  return {
      {"translate", vec3(component.translate)}, {"rotate", vec3(component.rotate)}, {"scale", vec3(component.scale)}};
}

std::shared_ptr<TranslationComponent> TranslationLoaderSaver::load(const nlohmann::json& data) {
  auto component = std::make_shared<TranslationComponent>();
  // All three vectors are required: a missing key or axis throws from at(), and no default is
  // filled in.
  component->translate = read_vec3(data, "translate");
  component->rotate = read_vec3(data, "rotate");
  component->scale = read_vec3(data, "scale");
  return component;
}

nlohmann::json GraphicsLoaderSaver::save(const GraphicsComponent& component) {
  return {{"Enable", component.is_visible() != 0}};
}

std::shared_ptr<GraphicsComponent> GraphicsLoaderSaver::load(const nlohmann::json& data) {
  auto component = std::make_shared<GraphicsComponent>();
  // get<bool> takes only a JSON boolean; a number such as 1 throws.
  component->set_visible(data.at("Enable").get<bool>() ? 1 : 0);
  return component;
}

nlohmann::json MeshLoaderSaver::save(const MeshComponent& component) {
  // Stays null until the first push_back below, which turns it into an object holding an array.
  nlohmann::json data;
  if (!component.meshes()) {
    return data;
  }
  for (const auto& mesh : *component.meshes()) {
    // Skipped entries leave no gap: a list of A, null, B is saved as two indices and loads as two
    // meshes, with B in second place.
    if (!mesh || !mesh->mesh) {
      continue;
    }
    // Added first so that the lookup on the next line, dereferenced directly, has an entry to
    // find.
    meshes->add(mesh);
    data["meshes"].push_back(*meshes->find(mesh));
  }
  return data;
}

std::shared_ptr<MeshComponent> MeshLoaderSaver::load(const nlohmann::json& data) {
  auto component = std::make_shared<MeshComponent>();
  // The list pointer can be null, as save allows for, so a list is made before anything is pushed
  // through it.
  component->meshes() = std::make_shared<MeshComponent::MeshList>();
  each_index(data, "meshes", [&](std::uint32_t index) { component->meshes()->push_back(meshes->at(index)); });
  return component;
}

nlohmann::json MaterialLoaderSaver::save(const MaterialComponent& component) {
  nlohmann::json data;
  for (const std::weak_ptr<backend::Material>& weak : component.materials()) {
    // The component refers to its materials weakly; one that has since been destroyed is left out
    // of the array, and later ones move up.
    const std::shared_ptr<backend::Material> material = weak.lock();
    if (!material) {
      continue;
    }
    materials->add(material);
    data["materials"].push_back(*materials->find(material));
  }
  return data;
}

std::shared_ptr<MaterialComponent> MaterialLoaderSaver::load(const nlohmann::json& data) {
  auto component = std::make_shared<MaterialComponent>();
  // Only a weak reference is kept here, so the material must be owned elsewhere to outlive the
  // import.
  each_index(data, "materials", [&](std::uint32_t index) { component->materials().push_back(materials->at(index)); });
  return component;
}

nlohmann::json SkyBoxLoaderSaver::save(const SkyboxComponent& component) {
  nlohmann::json data;
  const backend::EnvBox* sky = component.get_texture();
  if (sky == nullptr || !sky->texture) {
    logger()->warn("SkyBox Data Not added");
    return data;
  }
  textures->add(sky->texture);
  data["SkyBox"] = *textures->find(sky->texture);
  return data;
}

std::shared_ptr<SkyboxComponent> SkyBoxLoaderSaver::load(const nlohmann::json& data) {
  if (!data.is_object() || !data.contains("SkyBox")) {
    // Matches the null JSON that save returns without a sky texture. The resulting pack still
    // names the class but holds no component.
    return nullptr;
  }
  const nlohmann::json& index = data.at("SkyBox");
  // A boolean is also accepted as an index: true means 1 and false means 0. Other values go
  // through json_integer, so 3 means texture 3.
  const std::uint32_t at =
      index.is_boolean() ? (index.get<bool>() ? 1u : 0u) : utils::json_integer<std::uint32_t>(index, "SkyBox");
  return std::make_shared<SkyboxComponent>(textures->at(at));
}

std::unique_ptr<CompSerializerQuery> make_comp_serializer_query() {
  auto query = std::make_unique<CompSerializerQuery>();
  // Each typeid must name the class its serializer handles. Pairing it with an unrelated class
  // would make serialize fail its cast and throw.
  query->add_serializer(std::make_unique<TranslationLoaderSaver>(), typeid(TranslationComponent));
  query->add_serializer(std::make_unique<GraphicsLoaderSaver>(), typeid(GraphicsComponent));
  query->add_serializer(std::make_unique<MeshLoaderSaver>(), typeid(MeshComponent));
  query->add_serializer(std::make_unique<MaterialLoaderSaver>(), typeid(MaterialComponent));
  query->add_serializer(std::make_unique<SkyBoxLoaderSaver>(), typeid(SkyboxComponent));
  return query;
}

} // namespace ostrel::engine::sub_group
