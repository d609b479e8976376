#pragma once
// The chroma-key filter: pixels near the key colour become transparent
// black. Keep-or-key for every RGB colour sits in a table that is rebuilt
// lazily; until then frames are keyed by the same rule per pixel.

#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "plugins/framework/plugin_contract.h"

namespace ostrel::v_filter {

using Rgb = std::array<std::uint8_t, 3>;

// 1.0 keeps the colour (r, g, b), 0.0 keys it out.
inline float keep_factor(const Rgb& key, std::int32_t tolerance, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const auto diff = [](std::uint8_t a, std::uint8_t c) { return static_cast<std::uint32_t>(a > c ? a - c : c - a); };
  const std::uint32_t sum = diff(r, key[0]) + diff(g, key[1]) + diff(b, key[2]);
  const std::uint32_t distance = sum * 255 / 765;
  return distance > static_cast<std::uint32_t>(tolerance) ? 1.0F : 0.0F;
}

class Filter : public ImageFilter {
public:
  // Allocates the 2^24-entry table (std::bad_alloc when it cannot be had).
  Filter();
  void process(utils::Image& frame) override;

  void set_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::lock_guard lock(settings_mutex_);
    lower_color_ = {r, g, b};
    changed();
  }
  Rgb get_color() const {
    const std::lock_guard lock(settings_mutex_);
    return lower_color_;
  }
  void set_tolerance(std::int32_t tolerance) {
    const std::lock_guard lock(settings_mutex_);
    tolerance_ = tolerance;
    changed();
  }
  std::int32_t get_tolerance() const {
    const std::lock_guard lock(settings_mutex_);
    return tolerance_;
  }
  bool lut_valid() const {
    const std::lock_guard lock(settings_mutex_);
    return lut_valid_;
  }
  // Fills the table for the current settings and writes "Generate LUT".
  void build_lut();

private:
  struct Settings {
    Rgb color;
    std::int32_t tolerance;
    bool lut_valid;
  };

  void changed() {
    lut_valid_ = false;
    ++generation_;
  }
  Settings settings() const;
  // Counts a frame keyed without the table; true when this frame must build it.
  bool count_direct_frame();
  void key_frame(utils::Image& frame, std::uint64_t step, const Settings& s) const;

  mutable std::mutex settings_mutex_;
  Rgb lower_color_{0, 17, 0};
  std::int32_t tolerance_ = 20;
  bool lut_valid_ = false;
  std::int32_t direct_frames_ = 0;
  // Bumped by every change, so a change during a build leaves the table stale.
  std::uint64_t generation_ = 0;
  bool building_ = false;

  // Held shared while a frame reads the table, exclusively while it is built.
  mutable std::shared_mutex lut_mutex_;
  std::vector<float> lut_;
};

class FilterUI : public TFilterExecUI<Filter> {
public:
  std::string name() override;
  void draw(Filter* filter) override;
};

class FltSerializer : public IFilterSerializer {
public:
  FltSerializer() : IFilterSerializer("Green Filter 3") {}
  nlohmann::json serialize() override;
};

class FltDeserializer : public IFilterDeserializer {
public:
  FltDeserializer() : IFilterDeserializer("Green Filter Deserialize 3") {}
  // Throws the JSON library's error for a missing key or a non-number, and
  // std::bad_alloc when the table cannot be had; the filter held before
  // stays then.
  void deserialize(const nlohmann::json& data) override;
};

} // namespace ostrel::v_filter
