#include "plugins/keyshade_3/chroma.h"

#include <cstring>
#include <iostream>
#include <new>

#include <imgui.h>

#include "base/json_read.h"
#include "platform/sys/thread_name.h"
#include "plugins/framework/frame_rows.h"
#include "plugins/framework/plugin_entry.h"

namespace ostrel::v_filter {

namespace {
constexpr std::size_t lut_entries = std::size_t{1} << 24;

using u8x16 = std::uint8_t __attribute__((vector_size(16)));
using u32x4 = std::uint32_t __attribute__((vector_size(16)));

void key_one(unsigned char* px, const Rgb& key, std::uint32_t bound) {
  const auto diff = [](unsigned a, unsigned c) { return a > c ? a - c : c - a; };
  if (diff(px[0], key[0]) + diff(px[1], key[1]) + diff(px[2], key[2]) < bound) {
    std::memset(px, 0, 4);
  }
}
} // namespace

void key_direct(unsigned char* px, std::uint64_t groups, const Rgb& key, std::uint32_t bound) {
  const u8x16 k = {key[0], key[1], key[2], 0, key[0], key[1], key[2], 0,
                   key[0], key[1], key[2], 0, key[0], key[1], key[2], 0};
  const u32x4 limit = {bound, bound, bound, bound};
  std::uint64_t i = 0;
  for (; i + 4 <= groups; i += 4, px += 16) {
    u8x16 a;
    std::memcpy(&a, px, 16);
    const u8x16 d = (a > k ? a : k) - (a > k ? k : a);
    const u32x4 w = reinterpret_cast<u32x4>(d);
    const u32x4 sum = (w & 0xff) + ((w >> 8) & 0xff) + ((w >> 16) & 0xff);
    const u32x4 kept = reinterpret_cast<u32x4>(a) & reinterpret_cast<u32x4>(sum >= limit);
    std::memcpy(px, &kept, 16);
  }
  for (; i < groups; ++i, px += 4) {
    key_one(px, key, bound);
  }
}

Filter::~Filter() { wait_for_build(); }

Filter::Settings Filter::settings() const {
  const std::lock_guard lock(settings_mutex_);
  return Settings{lower_color_, tolerance_, lut_valid_ ? lut_ : nullptr};
}

void Filter::count_direct_frame() {
  std::thread previous;
  {
    const std::lock_guard lock(settings_mutex_);
    ++direct_frames_;
    if (direct_frames_ <= 5 || building_) {
      return;
    }
    building_ = true;
    previous = std::move(builder_);
    builder_ = std::thread([this] {
      platform::set_current_thread_name("keyshade table");
      try {
        build_lut();
      } catch (const std::bad_alloc&) {
        // Frames go on keying directly; the next sixth frame tries again.
        const std::lock_guard lock(settings_mutex_);
        building_ = false;
        direct_frames_ = 0;
      }
    });
  }
  // The thread before has ended: building_ was clear.
  if (previous.joinable()) {
    previous.join();
  }
}

void Filter::build_lut() {
  Rgb color{};
  std::int32_t tolerance = 0;
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(settings_mutex_);
    building_ = true;
    color = lower_color_;
    tolerance = tolerance_;
    generation = generation_;
  }
  auto table = std::make_shared<Table>(lut_entries);
  float* out = table->data();
  for (unsigned r = 0; r < 256; ++r) {
    for (unsigned g = 0; g < 256; ++g) {
      for (unsigned b = 0; b < 256; ++b) {
        *out++ = keep_factor(color, tolerance, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                             static_cast<std::uint8_t>(b));
      }
    }
  }
  {
    const std::lock_guard lock(settings_mutex_);
    if (generation == generation_) {
      lut_ = std::move(table);
      lut_valid_ = true;
    }
    direct_frames_ = 0;
    building_ = false;
  }
  std::cout << "Generate LUT" << std::endl;
}

// Only whole 4-byte groups of a row are keyed, so an odd row step never
// reaches past the buffer. Keying four pixels at a time costs about one copy
// of the frame on any content, where the table, read at random, costs twice
// that on flat colours and thirty times that on noise: frames key directly,
// and the table gives the same bytes.
void Filter::key_frame(utils::Image& frame, std::uint64_t step, const Settings& s) const {
  const std::uint64_t groups = step / 4;
  const std::uint32_t bound = keep_bound(s.tolerance);
  for (std::uint64_t row = 0; row < frame.meta.size.height; ++row) {
    key_direct(frame.data.data() + static_cast<std::size_t>(row * step), groups, s.color, bound);
  }
}

void Filter::process(utils::Image& frame) {
  if (!is_packed_rgba(frame)) {
    return;
  }
  const std::uint64_t step = row_step(frame);
  const std::uint64_t height = frame.meta.size.height;
  if (height > 0 && (step < 4 * frame.meta.size.width || (height - 1) * step + step / 4 * 4 > frame.data.size())) {
    return;
  }
  // One copy of the settings for the whole frame, so a change meanwhile
  // never keys part of it with other values.
  const Settings s = settings();
  key_frame(frame, step, s);
  if (!s.table) {
    count_direct_frame();
  }
}

std::string FilterUI::name() { return "Green Filter RGB 2"; }

void FilterUI::draw(Filter* filter) {
  ImGui::Spacing();
  ImGui::Spacing();
  int tolerance = filter->get_tolerance();
  if (ImGui::SliderInt("Distance", &tolerance, 0, 50, "%d")) {
    filter->set_tolerance(tolerance);
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();

  const Rgb key = filter->get_color();
  std::array<int, 3> channels{key[0], key[1], key[2]};
  std::array<float, 3> color{key[0] / 255.0F, key[1] / 255.0F, key[2] / 255.0F};
  bool changed = false;

  ImGui::Text("Color");
  if (ImGui::ColorButton("ColorButton", ImVec4(color[0], color[1], color[2], 1.0F), ImGuiColorEditFlags_NoOptions,
                         ImVec2(60, 60))) {
    ImGui::OpenPopup("ColorPicker");
  }
  if (ImGui::BeginPopup("ColorPicker")) {
    if (ImGui::ColorPicker3("Color", color.data(),
                            ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoSmallPreview |
                                ImGuiColorEditFlags_NoAlpha)) {
      for (std::size_t i = 0; i < 3; ++i) {
        channels[i] = static_cast<int>(color[i] * 255.0F);
      }
      changed = true;
    }
    ImGui::EndPopup();
  }
  ImGui::Spacing();
  changed |= ImGui::SliderInt("Adjust Red", &channels[0], 0, 255, "%d");
  changed |= ImGui::SliderInt("Adjust Green", &channels[1], 0, 255, "%d");
  changed |= ImGui::SliderInt("Adjust Blue", &channels[2], 0, 255, "%d");
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  if (changed) {
    filter->set_color(static_cast<std::uint8_t>(channels[0] & 0xFF), static_cast<std::uint8_t>(channels[1] & 0xFF),
                      static_cast<std::uint8_t>(channels[2] & 0xFF));
  }
}

nlohmann::json FltSerializer::serialize() {
  if (filter == nullptr) {
    return nullptr;
  }
  const auto& keyer = *static_cast<const Filter*>(filter);
  const Rgb key = keyer.get_color();
  nlohmann::json settings;
  settings["lower_color"] = {{"R", unsigned{key[0]}}, {"G", unsigned{key[1]}}, {"B", unsigned{key[2]}}};
  settings["tolerance"] = static_cast<std::uint32_t>(keyer.get_tolerance());
  return settings;
}

void FltDeserializer::deserialize(const nlohmann::json& data) {
  auto made = std::make_unique<Filter>();
  const nlohmann::json& color = data.at("lower_color");
  const auto r = utils::json_integer_at<std::uint8_t>(color, "R");
  const auto g = utils::json_integer_at<std::uint8_t>(color, "G");
  const auto b = utils::json_integer_at<std::uint8_t>(color, "B");
  made->set_color(r, g, b);
  made->set_tolerance(utils::json_integer_at<std::int32_t>(data, "tolerance"));
  // No table yet: it is built after the filter's sixth frame, like a new filter's. Built here, every restored
  // filter took 64 MiB, and a chain file of a few kilobytes gigabytes.
  held = std::move(made);
}

std::unique_ptr<kelvo::IPlugin> library_plugin() {
  return make_library_plugin<Filter, FilterUI, FltSerializer, FltDeserializer>("Chroma Plugin 3");
}

} // namespace ostrel::v_filter
