/*
 * Holds components in a fixed order, because other tables name them by position. Adding a
 * component first lets its serializer add what it refers to, so those entries come earlier.
 * Loading appends one item for each element it accepts, even an empty one, and an unknown key
 * stops the read.
 */
#include "app/workspace/store/component_store.h"

#include <stdexcept>

#include <fmt/format.h>

#include "app/workspace/formats/json_table.h"
#include "backend/device/map_at.h"

namespace ostrel::kelvo {

std::optional<std::uint32_t> ComponentStore::index_of(const CompStorePack& pack) { return find(pack); }

CompStorePack ComponentStore::get(std::uint32_t index) { return UniqueIndexStore::get(index); }

void ComponentStore::add(const CompStorePack& pack) {
  IComponentSerializer& serializer = *backend::map_at(serializers, pack.type);
  // If A refers to B, B takes position 0 and A position 1, so on loading B already exists when A
  // is read. Swapping these two steps would reverse that.
  serializer.add_refs(pack.component, *this);
  UniqueIndexStore::add(pack);
}

void ComponentStore::add_serializer(std::unique_ptr<IComponentSerializer> serializer, const std::type_info& type) {
  serializer->comp_store = this;
  // One serializer per type: a second registration leaves the first in place.
  serializers.try_emplace(std::type_index(type), std::move(serializer));
}

std::uint64_t ComponentStore::unique_id(const CompStorePack& pack) const {
  return reinterpret_cast<std::uintptr_t>(pack.component.get());
}

nlohmann::json ComponentStore::serialize() {
  nlohmann::json doc;
  for (const CompStorePack& pack : items) {
    IComponentSerializer& serializer = *backend::map_at(serializers, pack.type);
    doc["Components"].push_back({{"data", serializer.serialize(pack.component)}, {"key", serializer.name}});
  }
  return doc;
}

IComponentSerializer* ComponentStore::serializer_named(const std::string& name) const {
  for (const auto& [type, serializer] : serializers) {
    if (serializer->name == name) {
      return serializer.get();
    }
  }
  return nullptr;
}

void ComponentStore::deserialize(const nlohmann::json& data) {
  if (data.is_null()) {
    return;
  }
  for (const nlohmann::json& element : data.at("Components")) {
    deserialize_entry(element);
  }
}

void ComponentStore::deserialize_entry(const nlohmann::json& element) {
  const std::string key = element.at("key").get<std::string>();
  IComponentSerializer* serializer = serializer_named(key);
  // Taken before the append, so it is this element's own position in the error and in the notes.
  const std::uint32_t index = size();
  if (!serializer) {
    throw std::invalid_argument("Component table entry " + std::to_string(index) + " has the unknown key \"" + key +
                                "\"");
  }
  const nlohmann::json& data = element.at("data");
  // Only the "data" part is checked, so the pointer starts there and the note puts "/data" in
  // front to give the path within the element.
  const std::optional<nlohmann::json> held =
      held_in_float_range(data, [&](const std::string& pointer, double number, double now) {
        skipped.add(fmt::format("components.json: component {} \"{}\": {} at \"/data{}\" is beyond float "
                                "range, read as {}",
                                index, key, number, pointer, now));
      });
  // Appended even when the serializer made no component, so that every
  // later element keeps its position.
  items.push_back(serializer->deserialize(held ? *held : data));
  ext.emplace_back();
  if (!items.back().component) {
    std::string text = data.dump();
    // Keeps the note short: data of 5000 bytes is cut to its first 200 and "...".
    if (text.size() > 200) {
      text = text.substr(0, 200) + "...";
    }
    skipped.add("components.json: component " + std::to_string(index) + " \"" + key +
                "\" skipped: nothing could be made of " + text);
  }
}

} // namespace ostrel::kelvo
