/*
 * Turns materials into JSON elements and back, with textures and samplers written as positions in
 * their stores. Writing walks the material store in order and registers the textures and samplers
 * it meets, so those stores can grow during a save. Reading clears the material library, then
 * makes a material per non-null element in file order and looks its numbers up in the texture and
 * sampler stores. Callbacks keep the element code apart from the stores, and one slot table drives
 * the texture keys in both directions.
 */
#include "app/workspace/formats/material_table.h"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "backend/graph/material_properties.h"
#include "base/json_read.h"

namespace ostrel::kelvo {

namespace {

namespace mat = backend::material;

using TextureGetter = std::optional<std::shared_ptr<backend::Texture>> (*)(const mat::MetaDataList&);
using TextureSetter = void (*)(mat::MetaDataList&, const std::shared_ptr<backend::Texture>&);
using ColorSetter = void (*)(mat::MetaDataList&, const mat::Color&);

struct TextureSlot {
  const char* tex_key;
  const char* sampler_key;
  TextureGetter get;
  TextureSetter set;
};

// material_entry and read_material_entry both loop over these rows, so a row added here is written
// and read alike.
const TextureSlot texture_slots[] = {
    {"Ambient_tex", "Ambient_sampler", mat::get_ambient_texture, mat::set_ambient_texture},
    {"Diffuse_tex", "Diffuse_sampler", mat::get_diffuse_texture, mat::set_diffuse_texture},
    {"Specular_tex", "Specular_sampler", mat::get_specular_texture, mat::set_specular_texture},
};

nlohmann::json color(const mat::Color& c) {
  return {{"R", double(c.r)}, {"G", double(c.g)}, {"B", double(c.b)}, {"A", double(c.a)}};
}

// Refuses instead of clamping: 1e39 is a number but lies past the largest float, about 3.4e38, so
// it throws. The comparison is negated so that a NaN, which compares false, is refused too.
float number(const nlohmann::json& value, const char* key) {
  // A double beyond a float's range has no float value.
  if (!value.is_number() || !(std::abs(value.get<double>()) <= std::numeric_limits<float>::max())) {
    throw std::invalid_argument(std::string("\"") + key + "\" must be a number, not " + value.dump());
  }
  return value.get<float>();
}

// Every component required: a colour of three is refused, not half applied.
mat::Color read_color(const nlohmann::json& value) {
  return {number(value.at("R"), "R"), number(value.at("G"), "G"), number(value.at("B"), "B"),
          number(value.at("A"), "A")};
}

// A missing key leaves the colour as the new material has it.
void read_color_key(const nlohmann::json& entry, const char* key, mat::MetaDataList& list, ColorSetter set) {
  if (entry.contains(key)) {
    set(list, read_color(entry.at(key)));
  }
}

} // namespace

nlohmann::json material_entry(const backend::Material& material, const TextureIndex& texture_index,
                              const SamplerIndex& sampler_index) {
  const mat::MetaDataList& list = material.properties;
  nlohmann::json entry;
  entry["Name"] = material.get_name();
  entry["Type"] = material.get_type();
  if (auto c = mat::get_ambient(list)) {
    entry["Ambient"] = color(*c);
  }
  if (auto c = mat::get_diffuse(list)) {
    entry["Diffuse"] = color(*c);
  }
  if (auto c = mat::get_specular(list)) {
    entry["Specular"] = color(*c);
  }
  if (auto s = mat::get_shineness(list)) {
    entry["Shineness"] = double(*s);
  }
  entry["AlphaDiscard"] = mat::get_alpha_discard(list) ? "ON" : "OFF";
  entry["Transparency"] = mat::get_transparency(list) ? "ON" : "OFF";
  for (const TextureSlot& slot : texture_slots) {
    const auto texture = slot.get(list);
    // A slot counts as unused both when nothing is set and when the pointer that is set is null.
    if (!texture || !*texture) {
      continue;
    }
    entry[slot.tex_key] = texture_index(*texture);
    // The sampler is looked up by the texture and not by the slot, so it can only be written
    // beside a texture.
    if (const std::shared_ptr<backend::Sampler> sampler = mat::get_texture_sampler(list, *texture)) {
      entry[slot.sampler_key] = sampler_index(sampler);
    }
  }
  return entry;
}

// A store without materials leaves `doc` null, which deserialize_material_table accepts as an
// empty table.
nlohmann::json serialize_material_table(MaterialStore& store) {
  nlohmann::json doc;
  const TextureIndex texture_index = [&store](const std::shared_ptr<backend::Texture>& texture) {
    // The add comes first so that find has an entry to give; its result is dereferenced without a
    // test.
    store.textures.add(texture);
    return *store.textures.find(texture);
  };
  const SamplerIndex sampler_index = [&store](const std::shared_ptr<backend::Sampler>& sampler) {
    store.samplers.add(sampler);
    return *store.samplers.find(sampler);
  };
  for (const auto& weak : store.get_all()) {
    const std::shared_ptr<backend::Material> material = weak.lock();
    if (!material) {
      // Material components name materials by position: a gap keeps the later ones in place.
      doc["materials"].push_back(nullptr);
      continue;
    }
    doc["materials"].push_back(material_entry(*material, texture_index, sampler_index));
  }
  return doc;
}

std::weak_ptr<backend::Material> read_material_entry(const nlohmann::json& entry, backend::MaterialLibrary& library,
                                                     const TextureAt& texture_at, const SamplerAt& sampler_at) {
  const std::string name = entry.at("Name").get<std::string>();
  const std::string type = entry.at("Type").get<std::string>();
  const std::weak_ptr<backend::Material> weak = library.create_material(type, name);
  // The strong pointer keeps the material alive while its properties are filled; the caller gets
  // back just the weak one.
  const std::shared_ptr<backend::Material> material = weak.lock();
  if (!material) {
    throw std::runtime_error("Material " + name + " of type " + type + " could not be made");
  }
  mat::MetaDataList& list = material->properties;
  read_color_key(entry, "Ambient", list, mat::set_ambient);
  read_color_key(entry, "Diffuse", list, mat::set_diffuse);
  read_color_key(entry, "Specular", list, mat::set_specular);
  for (const TextureSlot& slot : texture_slots) {
    // Without the texture key, the sampler key of the same slot is ignored as well, because a
    // sampler is set for a texture.
    if (!entry.contains(slot.tex_key)) {
      continue;
    }
    const std::shared_ptr<backend::Texture> texture =
        texture_at(utils::json_integer_at<std::uint32_t>(entry, slot.tex_key));
    slot.set(list, texture);
    if (entry.contains(slot.sampler_key)) {
      mat::set_texture_sampler(list, texture,
                               sampler_at(utils::json_integer_at<std::uint32_t>(entry, slot.sampler_key)));
    }
  }
  if (entry.contains("Shineness")) {
    mat::set_shineness(list, number(entry.at("Shineness"), "Shineness"));
  }
  if (entry.contains("AlphaDiscard")) {
    // Anything but exactly "ON" turns the flag off, so "on" or true reads as off; a missing key
    // leaves the flag alone.
    mat::set_alpha_discard(list, entry.at("AlphaDiscard") == "ON");
  }
  if (entry.contains("Transparency")) {
    mat::set_transparency(list, entry.at("Transparency") == "ON");
  }
  return weak;
}

void deserialize_material_table(MaterialStore& store, const nlohmann::json& data) {
  // Clearing comes before the shape test, so data without a "materials" list still empties the
  // library.
  begin_material_table(store);
  if (!data.is_object() || !data.contains("materials")) {
    return;
  }
  for (const nlohmann::json& entry : data.at("materials")) {
    read_material_table_entry(store, entry);
  }
}

// Textures and samplers are left in place, because the elements that follow are resolved against
// them.
void begin_material_table(MaterialStore& store) { store.library.clear(); }

void read_material_table_entry(MaterialStore& store, const nlohmann::json& entry) {
  // In [A, null, B] the null takes position 1, so B is still found at 2.
  if (entry.is_null()) {
    store.append_missing();
    return;
  }
  // A reference past its store keeps the store's text and says which one it was.
  const auto past = [&store](const char* kind, std::uint32_t index, std::uint32_t count) {
    // store.size() is the position of the element being read, since that element is added only
    // after its read succeeds. With 3 textures, a first material asking for texture 3 gives
    // "material 0 names texture 3, past the 3 there are".
    return std::out_of_range(fmt::format("invalid vector subscript: material {} names {} {}, past the {} there are",
                                         store.size(), kind, index, count));
  };
  const TextureAt texture_at = [&store, &past](std::uint32_t index) {
    if (index >= store.textures.size()) {
      throw past("texture", index, store.textures.size());
    }
    return store.textures.get(index);
  };
  const SamplerAt sampler_at = [&store, &past](std::uint32_t index) {
    if (index >= store.samplers.size()) {
      throw past("sampler", index, store.samplers.size());
    }
    return store.samplers.get(index);
  };
  store.add(read_material_entry(entry, store.library, texture_at, sampler_at));
}

} // namespace ostrel::kelvo
