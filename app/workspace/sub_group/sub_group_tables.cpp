/*
 * Converts the sub-group stores to JSON documents and back, each framed by a byte count and a
 * closing line. Writing builds the whole document first and then frames it; reading checks the
 * whole frame first and then applies the document. The tables refer to each other by store index,
 * so on reading textures and samplers must be in place before materials, and components before
 * objects. A store without entries yields a null document, which the reading side accepts as
 * nothing to do.
 */
#include "app/workspace/sub_group/sub_group_tables.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include <cxxabi.h>
#include <fmt/format.h>

#include "app/workspace/formats/json_table.h"
#include "app/workspace/formats/key_values.h"
#include "app/workspace/formats/material_table.h"
#include "app/workspace/sub_group/sub_group_log.h"
#include "base/json_read.h"

namespace ostrel::engine::sub_group {

namespace {

// The elements under `key` of a document that is not null; a missing key fails.
const nlohmann::json& elements(const nlohmann::json& doc, const char* key) {
  // Throws if the key is missing. The result points into `doc`, which must outlive the loop over
  // it.
  const nlohmann::json& list = doc.at(key);
  // The JSON library would iterate an object's values, or a plain number as a single element, so
  // other types are refused here.
  if (!list.is_array()) {
    throw std::invalid_argument(fmt::format("\"{}\" must be a list, not {}", key, list.type_name()));
  }
  return list;
}

std::string readable_name(const std::type_index& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. If it fails,
  // the raw type name is used.
  const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                         &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace

// [SECTION] Framing

void put_text(IOutputStream& out, std::string_view text) {
  if (!out.write(text)) {
    throw std::runtime_error("Error in Writing SubGroup");
  }
}

void write_json_block(IOutputStream& out, const nlohmann::json& doc, const char* closing) {
  // A number that is not finite would be written as null, and one past a float's range is refused by the reader.
  std::size_t changed = 0;
  // The callback only counts the changed numbers. The result is empty if no number had to change,
  // and then `doc` itself is dumped without a copy.
  const std::optional<nlohmann::json> finite =
      kelvo::held_in_float_range(doc, [&changed](const std::string&, double, double) { ++changed; });
  if (finite) {
    logger()->warn("{} numbers of a sub-group table are beyond a float and are written as the nearest one", changed);
  }
  // Names are dumped strictly: text that is not UTF-8 fails here, not in the reader.
  const std::string text = (finite ? *finite : doc).dump();
  // The size counts bytes, not characters. The dump is already complete, so text that cannot be
  // dumped throws before the stream is touched. A null document becomes "Size=4" followed by the
  // four bytes "null".
  put_text(out, fmt::format("Size={}\n", text.size()));
  if (!out.write(std::as_bytes(std::span(text.data(), text.size())))) {
    throw std::runtime_error("Error in Writing SubGroup");
  }
  // The closing text follows the last JSON byte with no line feed between them; only the byte
  // count tells the reader where the JSON ends.
  put_text(out, closing);
  put_text(out, "\n");
}

nlohmann::json read_json_block(IInputStream& in, const char* closing) {
  const std::int32_t size =
      kelvo::parse_int(kelvo::find_value(kelvo::parse_key_values(in.read_line_str()), "Size"), "Size");
  // Checked before the buffer is allocated: a damaged header claiming 2000000000 bytes with 100
  // left fails here instead of reserving that memory.
  if (size < 0 || static_cast<std::uint64_t>(size) > in.remaining()) {
    throw std::runtime_error(fmt::format("Table claims {} bytes, {} are left", size, in.remaining()));
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  kelvo::stream::read_exact(in, std::as_writable_bytes(std::span(text.data(), text.size())));
  nlohmann::json doc = utils::parse_json(text);
  // Reading resumes right after the counted bytes, so this line must be exactly the closing text.
  // On success the stream stands behind this table, ready for whatever follows.
  if (const std::string line = in.read_line_str(); line != closing) {
    throw std::runtime_error(fmt::format("Table not closed: \"{}\" where \"{}\" belongs", line, closing));
  }
  return doc;
}

// [SECTION] Documents

nlohmann::json material_document(MaterialStore& materials, TextureStore& textures, SamplerStore& samplers) {
  // Stays null until the first push_back turns it into an object with a list, so an empty store
  // gives null rather than an empty list.
  nlohmann::json doc;
  // add leaves a known texture alone and appends a new one, so the find after it has a result to
  // dereference. The texture and sampler stores can therefore grow while materials are written;
  // code that needs their final contents has to run after this function.
  const kelvo::TextureIndex texture_index = [&textures](const std::shared_ptr<backend::Texture>& texture) {
    textures.add(texture);
    return *textures.find(texture);
  };
  const kelvo::SamplerIndex sampler_index = [&samplers](const std::shared_ptr<backend::Sampler>& sampler) {
    samplers.add(sampler);
    return *samplers.find(sampler);
  };
  for (std::uint32_t i = 0; i < materials.size(); ++i) {
    doc["materials"].push_back(kelvo::material_entry(*materials.at(i), texture_index, sampler_index));
  }
  return doc;
}

void apply_material_document(const nlohmann::json& doc, MaterialStore& materials, const TextureStore& textures,
                             const SamplerStore& samplers, backend::MaterialLibrary& library) {
  // A null document, or one without the key, is accepted as having no materials. A key that holds
  // something other than a list still throws.
  if (!doc.is_object() || !doc.contains("materials")) {
    return;
  }
  const kelvo::TextureAt texture_at = [&textures](std::uint32_t index) { return textures.at(index); };
  const kelvo::SamplerAt sampler_at = [&samplers](std::uint32_t index) { return samplers.at(index); };
  for (const nlohmann::json& entry : elements(doc, "materials")) {
    // Each element is appended without comparing identities, so in a store that starts empty
    // element 3 becomes material 3. An index the texture or sampler store does not hold throws
    // std::out_of_range from the two lookups.
    const std::weak_ptr<backend::Material> weak = kelvo::read_material_entry(entry, library, texture_at, sampler_at);
    // The library owns the material; the store keeps it alive until the objects hold it.
    materials.append(weak.lock());
  }
}

nlohmann::json component_document(ComponentStore& components, ICompSerializerQuery& query) {
  nlohmann::json doc;
  for (std::uint32_t i = 0; i < components.size(); ++i) {
    const CompStorePack& pack = components.at(i);
    IComponentSerializer* serializer = query.find_serializer(pack.type);
    if (serializer == nullptr) {
      logger()->info("Serializer Not Present for {}", readable_name(pack.type));
      // The object table names components by index: a gap keeps the later ones in place.
      doc["Components"].push_back(nullptr);
      continue;
    }
    // A list of pairs that each start with a string is built by the JSON library as an object,
    // here with the members "data" and "key".
    doc["Components"].push_back({{"data", serializer->serialize(pack.component)}, {"key", serializer->name}});
  }
  return doc;
}

void apply_component_document(const nlohmann::json& doc, ComponentStore& components,
                              const ICompSerializerQuery& query) {
  if (doc.is_null()) {
    return;
  }
  const std::vector<IComponentSerializer*> serializers = query.list_serializers();
  for (const nlohmann::json& element : elements(doc, "Components")) {
    if (element.is_null()) {
      components.append({});
      continue;
    }
    // This stands outside the try block: an element without a text "key" ends the whole read,
    // while a failure in its "data" costs only that one component.
    const std::string key = element.at("key").get<std::string>();
    IComponentSerializer* serializer = nullptr;
    // The search runs to the end of the list, so if two serializers share a name the later one is
    // used.
    for (IComponentSerializer* candidate : serializers) {
      if (candidate->name == key) {
        serializer = candidate;
      }
    }
    CompStorePack pack;
    if (serializer != nullptr) {
      try {
        pack = serializer->deserialize(element.at("data"));
      } catch (const std::exception& error) {
        logger()->info("Exception while reading Data from {} {}", error.what(), key);
        pack = {};
      }
    }
    // Each element keeps its index, read or not, so the object table's indices stay right.
    components.append(pack.component ? pack : CompStorePack{});
  }
}

nlohmann::json obj_document(ObjStore& objects, ComponentStore& components) {
  nlohmann::json doc;
  for (std::uint32_t i = 0; i < objects.size(); ++i) {
    const std::shared_ptr<IGameObject>& object = objects.at(i);
    nlohmann::json element;
    element["name"] = object->name();
    if (const std::shared_ptr<IGameObject> parent = object->parent().lock()) {
      // A parent that is not in the store, such as one above an exported root, is left out and the
      // object is written without "parent". A child of object 0 gets "parent": 0.
      if (const std::optional<std::uint32_t> index = objects.find(parent)) {
        element["parent"] = *index;
      }
    }
    // Created even for an object without components, because the reader requires a list under this
    // key.
    element["components"] = nlohmann::json::array();
    for (const auto& [type, component] : object->component_service().get_components()) {
      const std::optional<std::uint32_t> index = components.find({type, component});
      // The components are looked up by address, so the store must have been filled from these
      // same objects; one attached since then has no index and stops the export.
      if (!index) {
        throw std::runtime_error("Comp Index Not Found in Store");
      }
      element["components"].push_back(*index);
    }
    doc["objs"].push_back(std::move(element));
  }
  return doc;
}

void apply_obj_document(const nlohmann::json& doc, ObjStore& objects, const ComponentStore& components, Scene& scene) {
  if (doc.is_null()) {
    return;
  }
  for (const nlohmann::json& element : elements(doc, "objs")) {
    std::shared_ptr<IGameObject> object = scene.create_obj();
    object->set_name(element.at("name").get<std::string>());
    for (const nlohmann::json& entry : elements(element, "components")) {
      // Entries that are not numbers are skipped. A number must be an index the store holds, or at
      // throws; if it names a placeholder, the object simply goes without that component.
      if (!entry.is_number()) {
        continue;
      }
      const CompStorePack& pack = components.at(utils::json_integer<std::uint32_t>(entry, "components"));
      if (pack.component) {
        object->add_component(pack.component);
      }
    }
    if (element.contains("parent")) {
      const nlohmann::json& parent = element.at("parent");
      // A boolean counts as an index: false is object 0 and true is object 1.
      const std::uint32_t index =
          parent.is_boolean() ? (parent.get<bool>() ? 1u : 0u) : utils::json_integer<std::uint32_t>(parent, "parent");
      // Only objects from earlier elements are in the store. Starting from an empty store, element
      // 2 can name 0 or 1 as its parent, while 2 or more throws std::out_of_range.
      object->set_parent(objects.at(index));
    }
    // Appended after the parent is resolved, so an object cannot find itself as its own parent.
    objects.append(object);
  }
}

// [SECTION] Tables

void write_material_table(MaterialStore& materials, TextureStore& textures, SamplerStore& samplers,
                          IOutputStream& out) {
  write_json_block(out, material_document(materials, textures, samplers), end_materials_line);
}

void read_material_table(MaterialStore& materials, const TextureStore& textures, const SamplerStore& samplers,
                         backend::MaterialLibrary& library, IInputStream& in) {
  // The block is read completely, closing line included, before the first material is created, so
  // a truncated table adds nothing to the library.
  apply_material_document(read_json_block(in, end_materials_line), materials, textures, samplers, library);
}

void write_component_table(IOutputStream& out, ComponentStore& components, ICompSerializerQuery& query) {
  write_json_block(out, component_document(components, query), end_components_line);
}

void read_component_table(IInputStream& in, ComponentStore& components, const ICompSerializerQuery& query) {
  apply_component_document(read_json_block(in, end_components_line), components, query);
}

void write_obj_table(IOutputStream& out, ObjStore& objects, ComponentStore& components) {
  // The document is built before any byte goes out, so a component without an index leaves the
  // stream as it was.
  write_json_block(out, obj_document(objects, components), end_objs_line);
}

void read_obj_table(IInputStream& in, ObjStore& objects, const ComponentStore& components, Scene& scene) {
  // The component store must already hold its table, placeholders included, since the object table
  // addresses it by index.
  apply_obj_document(read_json_block(in, end_objs_line), objects, components, scene);
}

} // namespace ostrel::engine::sub_group
