#pragma once
// A material's appearance as a list of named, typed properties, and the free
// functions that read and write the properties the system knows by name.
//
// An entry is identified by its name (exact, case-sensitive) and its type code;
// an entry of a known name but another class is invisible to that name's
// accessors, which always act on the first matching entry in list order.
//
// Thread rules: no lock; a list must not change while another thread uses it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace ostrel::backend {

class Texture;
class Sampler;

namespace material {

// Red, green, blue, alpha.
using Color = glm::vec4;

// One named property; copies go through clone.
class MetaData {
public:
  explicit MetaData(std::string name) : name_(std::move(name)) {}
  MetaData(const MetaData&) = delete;
  MetaData& operator=(const MetaData&) = delete;
  virtual ~MetaData() = default;

  // A new object of the same class with a copy of the name and the value.
  virtual std::unique_ptr<MetaData> clone() const = 0;
  // The class's type code.
  virtual std::int32_t type() const = 0;

  const std::string& get_name() const { return name_; }

private:
  std::string name_;
};

// A number with the range an editor offers; the range is never applied.
class RangeMetaData : public MetaData {
public:
  static constexpr std::int32_t type_code = 0;
  RangeMetaData(std::string name, double min, double max) : MetaData(std::move(name)), min_(min), max_(max) {}

  std::unique_ptr<MetaData> clone() const override;
  std::int32_t type() const override { return type_code; }

  double get_value() const { return value_; }
  void set_value(double value) { value_ = value; }
  double get_min() const { return min_; }
  double get_max() const { return max_; }

private:
  double min_;
  double max_;
  double value_ = 0.0;
};

// A flag; starts false.
class CheckMetaData : public MetaData {
public:
  static constexpr std::int32_t type_code = 2;
  explicit CheckMetaData(std::string name) : MetaData(std::move(name)) {}

  std::unique_ptr<MetaData> clone() const override;
  std::int32_t type() const override { return type_code; }

  bool get_value() const { return value_; }
  void set_value(bool value) { value_ = value; }

private:
  bool value_ = false;
};

// A colour.
class ColorMetaData : public MetaData {
public:
  static constexpr std::int32_t type_code = 3;
  ColorMetaData(std::string name, const Color& value) : MetaData(std::move(name)), value_(value) {}

  std::unique_ptr<MetaData> clone() const override;
  std::int32_t type() const override { return type_code; }

  Color get_value() const { return value_; }
  void set_value(const Color& value) { value_ = value; }

private:
  Color value_;
};

// A texture and the sampler it is read with; the sampler starts empty. Clones
// share both objects.
class TextureMetaData : public MetaData {
public:
  static constexpr std::int32_t type_code = 7;
  TextureMetaData(std::string name, std::shared_ptr<Texture> texture)
      : MetaData(std::move(name)), texture_(std::move(texture)) {}

  std::unique_ptr<MetaData> clone() const override;
  std::int32_t type() const override { return type_code; }

  std::shared_ptr<Texture> get_texture() const { return texture_; }
  std::shared_ptr<Sampler> get_sampler() const { return sampler_; }
  void set_texture(std::shared_ptr<Texture> texture) { texture_ = std::move(texture); }
  void set_sampler(std::shared_ptr<Sampler> sampler) { sampler_ = std::move(sampler); }

private:
  std::shared_ptr<Texture> texture_;
  std::shared_ptr<Sampler> sampler_;
};

// A material's properties in insertion order.
using MetaDataList = std::vector<std::unique_ptr<MetaData>>;

// Colour properties: set overwrites the first entry or appends one; get gives
// an empty optional when there is none.
void set_color_property(MetaDataList& list, const std::string& name, const Color& value);
std::optional<Color> get_color_property(const MetaDataList& list, const std::string& name);

// Texture properties: setting an empty texture removes the entry (and its
// sampler); replacing the texture of an entry keeps its sampler.
void set_texture_property(MetaDataList& list, const std::string& name, const std::shared_ptr<Texture>& texture);
std::optional<std::shared_ptr<Texture>> get_texture_property(const MetaDataList& list, const std::string& name);

// "ambient", "diffuse", "specular".
void set_ambient(MetaDataList& list, const Color& value);
void set_diffuse(MetaDataList& list, const Color& value);
void set_specular(MetaDataList& list, const Color& value);
std::optional<Color> get_ambient(const MetaDataList& list);
std::optional<Color> get_diffuse(const MetaDataList& list);
std::optional<Color> get_specular(const MetaDataList& list);

// "material.ambientTex", "material.diffuseTex", "material.specularTex".
void set_ambient_texture(MetaDataList& list, const std::shared_ptr<Texture>& texture);
void set_diffuse_texture(MetaDataList& list, const std::shared_ptr<Texture>& texture);
void set_specular_texture(MetaDataList& list, const std::shared_ptr<Texture>& texture);
std::optional<std::shared_ptr<Texture>> get_ambient_texture(const MetaDataList& list);
std::optional<std::shared_ptr<Texture>> get_diffuse_texture(const MetaDataList& list);
std::optional<std::shared_ptr<Texture>> get_specular_texture(const MetaDataList& list);

// "shineness", stored unchanged (range 0 to 255 for editors only).
void set_shineness(MetaDataList& list, float value);
std::optional<float> get_shineness(const MetaDataList& list);

// "alpha discard", "transparency": a flag that is off is not stored; absent reads false.
void set_alpha_discard(MetaDataList& list, bool value);
void set_transparency(MetaDataList& list, bool value);
bool get_alpha_discard(const MetaDataList& list);
bool get_transparency(const MetaDataList& list);

// The sampler of the first texture entry, whatever its name, that holds this
// very texture object; empty when none does or it has no sampler.
std::shared_ptr<Sampler> get_texture_sampler(const MetaDataList& list, const std::shared_ptr<Texture>& texture);
// Replaces the sampler of that one entry; nothing when no entry holds the texture.
void set_texture_sampler(MetaDataList& list, const std::shared_ptr<Texture>& texture,
                         const std::shared_ptr<Sampler>& sampler);

} // namespace material
} // namespace ostrel::backend
