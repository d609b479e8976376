#pragma once
// The crop filter that blacks out everything outside a rectangle, its panel,
// serializer and deserializer.

#include <cstdint>
#include <map>
#include <string>

#include "plugins/framework/crop_rect.h"
#include "plugins/framework/plugin_contract.h"

namespace ostrel::v_filter {

class Edgecut : public ImageFilter {
public:
  void process(utils::Image& frame) override;
  utils::ImgSize get_frame_size() const { return crop.frame_size(); }

  // top_left is (x, y), crop_dim is (w, h) of the rectangle.
  CropState crop;
};

class FilterUI : public TFilterExecUI<Edgecut> {
public:
  FilterUI();
  std::string name() override;
  void draw(Edgecut* filter) override;

  static bool fits_frame(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const Edgecut& filter) {
    return rect_fits_size(CropRect{x, y, w, h}, filter.get_frame_size());
  }

  // A preset picked in "Screen Resolution": it becomes "Custom" whether or
  // not it fits, and reaches the filter only when it fits the last frame.
  void choose_preset(const std::string& preset, Edgecut& filter) {
    selected = preset;
    const CropRect r = presets.at(selected);
    presets.at("Custom") = r;
    if (fits_frame(r.x, r.y, r.w, r.h, filter)) {
      filter.crop.set_rect(r);
    }
  }

  std::map<std::string, CropRect> presets;
  std::string selected = "Custom";
};

class FilterSerializer : public IFilterSerializer {
public:
  FilterSerializer() : IFilterSerializer("Crop Filter Serializer") {}
  nlohmann::json serialize() override;
};

class FilterDeserializer : public IFilterDeserializer {
public:
  FilterDeserializer() : IFilterDeserializer("Crop Filter Deserialize") {}
  // Throws the JSON library's error for a missing key or a non-number; the
  // filter held before stays then.
  void deserialize(const nlohmann::json& data) override;
};

} // namespace ostrel::v_filter
