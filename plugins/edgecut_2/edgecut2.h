#pragma once
// The crop filter that cuts each frame down to a rectangle, its panel with
// fixed and aspect-ratio presets, serializer and deserializer.

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "plugins/framework/crop_rect.h"
#include "plugins/framework/plugin_contract.h"

namespace ostrel::v_filter {

class Edgecut2 : public ImageFilter {
public:
  void process(utils::Image& frame) override;
  utils::ImgSize get_frame_size() const { return crop.frame_size(); }

  // top_left is (x, y), crop_dim is (w, h) of the rectangle.
  CropState crop;
};

// A fixed preset holds the corner in `pos` and the size in `dim`; an aspect
// preset holds the ratio in `pos` and the placement (1 = centred) in `dim`.
struct Preset {
  bool aspect = false;
  std::array<std::int32_t, 2> pos{};
  std::array<std::int32_t, 2> dim{};
};

namespace detail {
constexpr std::int64_t floor_half(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
} // namespace detail

class FilterUI : public TFilterExecUI<Edgecut2> {
public:
  FilterUI();
  std::string name() override;
  void draw(Edgecut2* filter) override;

  static bool fits_frame(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const Edgecut2& filter) {
    return rect_fits_size(CropRect{x, y, w, h}, filter.get_frame_size());
  }

  // The rectangle of the selected preset for the filter's last frame; it
  // becomes "Custom" always and the filter's only when it fits.
  void apply_preset(Edgecut2& filter) {
    const utils::ImgSize size = filter.get_frame_size();
    const CropRect r = preset_rect(presets.at(selected), static_cast<std::int32_t>(size.width),
                                   static_cast<std::int32_t>(size.height));
    presets.at("Custom") = Preset{false, {r.x, r.y}, {r.w, r.h}};
    if (fits_frame(r.x, r.y, r.w, r.h, filter)) {
      filter.crop.set_rect(r);
    }
  }

  CropRect preset_rect(const Preset& p, std::int32_t width, std::int32_t height) const {
    if (!p.aspect) {
      return CropRect{p.pos[0], p.pos[1], p.dim[0], p.dim[1]};
    }
    const std::int64_t band = std::int64_t{height} - footer_offset - header_offset;
    const std::int64_t rw = p.pos[0];
    const std::int64_t rh = p.pos[1];
    std::int64_t new_w = width;
    std::int64_t new_h = rw == 0 ? 0 : std::int64_t{width} * rh / rw;
    if (static_cast<float>(width) / static_cast<float>(band) > static_cast<float>(rw) / static_cast<float>(rh)) {
      new_h = band;
      new_w = rh == 0 ? 0 : band * rw / rh;
    }
    const std::int64_t x = detail::floor_half(width) - detail::floor_half(new_w);
    const std::int64_t y = header_offset + detail::floor_half(band) - detail::floor_half(new_h);
    return CropRect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(new_w),
                    static_cast<std::int32_t>(new_h)};
  }

  std::map<std::string, Preset> presets;
  std::string selected = "Custom";
  std::int32_t footer_offset = 0;
  std::int32_t header_offset = 0;
};

class FilterSerializer : public IFilterSerializer {
public:
  FilterSerializer() : IFilterSerializer("Crop Filter 2 Serializer") {}
  nlohmann::json serialize() override;
};

class FilterDeserializer : public IFilterDeserializer {
public:
  FilterDeserializer() : IFilterDeserializer("Crop Filter 2 Deserialize") {}
  // Throws the JSON library's error for a missing key or a non-number; the
  // filter held before stays then.
  void deserialize(const nlohmann::json& data) override;
};

} // namespace ostrel::v_filter
