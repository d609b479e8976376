#pragma once
// The chroma-key filter: pixels near the key colour become transparent
// black. Keep-or-key for every RGB colour sits in a table that is rebuilt off
// the frame thread after the settings change; frames are keyed by the same
// rule per pixel, four at a time, which is faster than reading the table on
// every kind of picture.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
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

// The same rule as a bound on the summed channel distances: a colour is kept
// when its sum reaches the bound (766: never).
inline std::uint32_t keep_bound(std::int32_t tolerance) {
  const auto t = static_cast<std::uint32_t>(tolerance);
  return t >= 255 ? 766 : 3 * (t + 1);
}

// Keys `groups` 4-byte pixels from `px` on, four at a time.
void key_direct(unsigned char* px, std::uint64_t groups, const Rgb& key, std::uint32_t bound);

// Lock order: a frame or the builder takes settings_mutex_ only for a copy of
// the settings or the table pointer; no lock is held while pixels are keyed
// or the table is filled, so no frame ever waits for a build.
class Filter : public ImageFilter {
public:
  Filter() = default;
  // Waits for a build still running.
  ~Filter() override;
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
  // Fills a table for the current settings on the calling thread and writes
  // "Generate LUT" (std::bad_alloc when the table cannot be had).
  void build_lut();
  // Waits until no build runs (a build the frames started on their own).
  void wait_for_build() {
    std::thread finished;
    {
      const std::lock_guard lock(settings_mutex_);
      finished = std::move(builder_);
    }
    if (finished.joinable()) {
      finished.join();
    }
  }

private:
  using Table = std::vector<float>;
  struct Settings {
    Rgb color;
    std::int32_t tolerance;
    std::shared_ptr<const Table> table; // set while it matches the settings
  };

  void changed() {
    lut_valid_ = false;
    ++generation_;
  }
  Settings settings() const;
  // Counts a frame keyed without the table; starts a build on the builder
  // thread after the sixth.
  void count_direct_frame();
  void key_frame(utils::Image& frame, std::uint64_t step, const Settings& s) const;

  mutable std::mutex settings_mutex_;
  Rgb lower_color_{0, 17, 0};
  std::int32_t tolerance_ = 20;
  bool lut_valid_ = false;
  std::int32_t direct_frames_ = 0;
  // Bumped by every change, so a change during a build leaves its table unused.
  std::uint64_t generation_ = 0;
  bool building_ = false;
  std::shared_ptr<const Table> lut_;
  std::thread builder_;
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
  // Throws the JSON library's error for a missing key or a non-number; the
  // filter held before stays then. The filter made has no table yet.
  void deserialize(const nlohmann::json& data) override;
};

} // namespace ostrel::v_filter
