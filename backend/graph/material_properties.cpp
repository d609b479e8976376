/*
 * Keeps a material's properties of different classes in one list and finds them by name and type
 * code. The accessors for known properties only bind a fixed key and pass on to the colour,
 * texture, range or flag code, which searches through find_entry. Setters change the first match
 * or append a new entry, but an empty texture or a false flag erases its entry, so absence means
 * unset. Samplers work differently: they are reached through the texture object they belong to,
 * not through a name.
 */
#include "backend/graph/material_properties.h"

#include <algorithm>

namespace ostrel::backend::material {

namespace {

// These strings identify the entries and are compared exactly, so changing one would hide
// properties already stored under the old spelling.
const std::string ambient_name = "ambient";
const std::string diffuse_name = "diffuse";
const std::string specular_name = "specular";
const std::string ambient_texture_name = "material.ambientTex";
const std::string diffuse_texture_name = "material.diffuseTex";
const std::string specular_texture_name = "material.specularTex";
const std::string shineness_name = "shineness";
const std::string alpha_discard_name = "alpha discard";
const std::string transparency_name = "transparency";

constexpr double shineness_min = 0.0;
constexpr double shineness_max = 255.0;

// A template, so that const and mutable lists share one search. It gives the end iterator when
// nothing matches, and it dereferences entries unchecked, so the list must not hold null pointers.
template <class List> auto find_entry(List& list, const std::string& name, std::int32_t type) {
  return std::find_if(list.begin(), list.end(),
                      [&](const auto& entry) { return entry->type() == type && entry->get_name() == name; });
}

// The first entry of class T named `name`, or null. The type code decides the
// class, so the cast is exact.
template <class T> T* find_property(const MetaDataList& list, const std::string& name) {
  auto it = find_entry(list, name, T::type_code);
  // A const list still leads to mutable entries, which lets the setters change what is found here.
  return it == list.end() ? nullptr : static_cast<T*>(it->get());
}

// Repeated calls are harmless: clearing an absent flag does nothing, and raising a stored one
// reuses its entry instead of adding a second.
void set_flag(MetaDataList& list, const std::string& name, bool value) {
  auto it = find_entry(list, name, CheckMetaData::type_code);
  if (!value) {
    if (it != list.end()) {
      list.erase(it);
    }
    return;
  }
  if (it != list.end()) {
    static_cast<CheckMetaData&>(**it).set_value(true);
    return;
  }
  auto entry = std::make_unique<CheckMetaData>(name);
  // A new flag starts false, so it has to be raised explicitly.
  entry->set_value(true);
  list.push_back(std::move(entry));
}

bool get_flag(const MetaDataList& list, const std::string& name) {
  const auto* entry = find_property<CheckMetaData>(list, name);
  return entry != nullptr && entry->get_value();
}

// The first texture entry, tested by class, that holds this texture object.
TextureMetaData* find_holder(const MetaDataList& list, const std::shared_ptr<Texture>& texture) {
  for (const auto& entry : list) {
    auto* holder = dynamic_cast<TextureMetaData*>(entry.get());
    // Compares pointers, not contents, so two textures with equal pixels stay distinct. An empty
    // texture could match only an entry that itself holds none, and set_texture_property stores no
    // such entry.
    if (holder != nullptr && holder->get_texture() == texture) {
      return holder;
    }
  }
  return nullptr;
}

} // namespace

std::unique_ptr<MetaData> RangeMetaData::clone() const {
  auto copy = std::make_unique<RangeMetaData>(get_name(), min_, max_);
  // The constructor takes only the name and range; without this the copy would hold 0.
  copy->set_value(value_);
  return copy;
}

std::unique_ptr<MetaData> CheckMetaData::clone() const {
  auto copy = std::make_unique<CheckMetaData>(get_name());
  // Without this a raised flag would be false in the copy.
  copy->set_value(value_);
  return copy;
}

std::unique_ptr<MetaData> ColorMetaData::clone() const { return std::make_unique<ColorMetaData>(get_name(), value_); }

std::unique_ptr<MetaData> TextureMetaData::clone() const {
  auto copy = std::make_unique<TextureMetaData>(get_name(), texture_);
  // The constructor leaves the sampler empty, so it has to be carried over separately.
  copy->set_sampler(sampler_);
  return copy;
}

// An overwritten entry keeps its place in the list. If the name exists only with another class, a
// colour entry is added beside it.
void set_color_property(MetaDataList& list, const std::string& name, const Color& value) {
  if (auto* entry = find_property<ColorMetaData>(list, name)) {
    entry->set_value(value);
    return;
  }
  list.push_back(std::make_unique<ColorMetaData>(name, value));
}

std::optional<Color> get_color_property(const MetaDataList& list, const std::string& name) {
  if (const auto* entry = find_property<ColorMetaData>(list, name)) {
    return entry->get_value();
  }
  return std::nullopt;
}

void set_texture_property(MetaDataList& list, const std::string& name, const std::shared_ptr<Texture>& texture) {
  // Keeps the iterator rather than a plain pointer, because erasing needs the position.
  auto it = find_entry(list, name, TextureMetaData::type_code);
  if (it == list.end()) {
    if (texture) {
      list.push_back(std::make_unique<TextureMetaData>(name, texture));
    }
    return;
  }
  if (texture) {
    static_cast<TextureMetaData&>(**it).set_texture(texture);
  } else {
    // Erasing moves later entries forward and invalidates iterators from here on, but pointers to
    // the other property objects stay valid because the list owns each one separately.
    list.erase(it);
  }
}

// An empty optional means no entry, while an entry with an empty texture would give a filled
// optional holding null. make_command treats both as no texture.
std::optional<std::shared_ptr<Texture>> get_texture_property(const MetaDataList& list, const std::string& name) {
  if (const auto* entry = find_property<TextureMetaData>(list, name)) {
    return entry->get_texture();
  }
  return std::nullopt;
}

void set_ambient(MetaDataList& list, const Color& value) { set_color_property(list, ambient_name, value); }
void set_diffuse(MetaDataList& list, const Color& value) { set_color_property(list, diffuse_name, value); }
void set_specular(MetaDataList& list, const Color& value) { set_color_property(list, specular_name, value); }
std::optional<Color> get_ambient(const MetaDataList& list) { return get_color_property(list, ambient_name); }
std::optional<Color> get_diffuse(const MetaDataList& list) { return get_color_property(list, diffuse_name); }
std::optional<Color> get_specular(const MetaDataList& list) { return get_color_property(list, specular_name); }

void set_ambient_texture(MetaDataList& list, const std::shared_ptr<Texture>& texture) {
  set_texture_property(list, ambient_texture_name, texture);
}
void set_diffuse_texture(MetaDataList& list, const std::shared_ptr<Texture>& texture) {
  set_texture_property(list, diffuse_texture_name, texture);
}
void set_specular_texture(MetaDataList& list, const std::shared_ptr<Texture>& texture) {
  set_texture_property(list, specular_texture_name, texture);
}
std::optional<std::shared_ptr<Texture>> get_ambient_texture(const MetaDataList& list) {
  return get_texture_property(list, ambient_texture_name);
}
std::optional<std::shared_ptr<Texture>> get_diffuse_texture(const MetaDataList& list) {
  return get_texture_property(list, diffuse_texture_name);
}
std::optional<std::shared_ptr<Texture>> get_specular_texture(const MetaDataList& list) {
  return get_texture_property(list, specular_texture_name);
}

void set_shineness(MetaDataList& list, float value) {
  // Each float fits a double exactly, so get_shineness returns the number that was set. Nothing is
  // clamped: 300 stays 300 although the range ends at 255.
  const double wide = value;
  if (auto* entry = find_property<RangeMetaData>(list, shineness_name)) {
    entry->set_value(wide);
    return;
  }
  auto entry = std::make_unique<RangeMetaData>(shineness_name, shineness_min, shineness_max);
  // A new range entry starts at 0, so the value is set before the entry joins the list.
  entry->set_value(wide);
  list.push_back(std::move(entry));
}

std::optional<float> get_shineness(const MetaDataList& list) {
  if (const auto* entry = find_property<RangeMetaData>(list, shineness_name)) {
    return static_cast<float>(entry->get_value());
  }
  return std::nullopt;
}

void set_alpha_discard(MetaDataList& list, bool value) { set_flag(list, alpha_discard_name, value); }
void set_transparency(MetaDataList& list, bool value) { set_flag(list, transparency_name, value); }
bool get_alpha_discard(const MetaDataList& list) { return get_flag(list, alpha_discard_name); }
bool get_transparency(const MetaDataList& list) { return get_flag(list, transparency_name); }

// If one texture sits in both the diffuse and the specular entry, the earlier entry decides the
// sampler, and make_command gives both slots the same one.
std::shared_ptr<Sampler> get_texture_sampler(const MetaDataList& list, const std::shared_ptr<Texture>& texture) {
  const auto* holder = find_holder(list, texture);
  return holder == nullptr ? nullptr : holder->get_sampler();
}

// The texture must already be in the list: a sampler set before its texture is dropped without
// notice. Passing an empty sampler takes the current one away.
void set_texture_sampler(MetaDataList& list, const std::shared_ptr<Texture>& texture,
                         const std::shared_ptr<Sampler>& sampler) {
  if (auto* holder = find_holder(list, texture)) {
    holder->set_sampler(sampler);
  }
}

} // namespace ostrel::backend::material
