#include "plugins/keyshade_3/chroma.h"

#include <cstring>
#include <iostream>

#include <imgui.h>

#include "app/utils/json_read.h"
#include "plugins/framework/frame_rows.h"

namespace ostrel::v_filter {

namespace {
constexpr std::size_t lut_entries = std::size_t{1} << 24;

constexpr std::size_t lut_index(const unsigned char* px) {
  return (std::size_t{px[0]} << 16) | (std::size_t{px[1]} << 8) | std::size_t{px[2]};
}
} // namespace

Filter::Filter() : lut_(lut_entries, 0.0F) {}

Filter::Settings Filter::settings() const {
  const std::lock_guard lock(settings_mutex_);
  return Settings{lower_color_, tolerance_, lut_valid_};
}

bool Filter::count_direct_frame() {
  const std::lock_guard lock(settings_mutex_);
  ++direct_frames_;
  if (direct_frames_ > 5 && !building_) {
    building_ = true;
    return true;
  }
  return false;
}

void Filter::build_lut() {
  {
    const std::unique_lock table(lut_mutex_);
    Settings s{};
    std::uint64_t generation = 0;
    {
      const std::lock_guard lock(settings_mutex_);
      lut_valid_ = false;
      building_ = true;
      s = Settings{lower_color_, tolerance_, false};
      generation = generation_;
    }
    std::size_t i = 0;
    for (unsigned r = 0; r < 256; ++r) {
      for (unsigned g = 0; g < 256; ++g) {
        for (unsigned b = 0; b < 256; ++b) {
          lut_[i++] = keep_factor(s.color, s.tolerance, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                  static_cast<std::uint8_t>(b));
        }
      }
    }
    const std::lock_guard lock(settings_mutex_);
    lut_valid_ = generation == generation_;
    direct_frames_ = 0;
    building_ = false;
  }
  std::cout << "Generate LUT" << std::endl;
}

// Only whole 4-byte groups of a row are keyed, so an odd row step never
// reaches past the buffer.
void Filter::key_frame(utils::Image& frame, std::uint64_t step, const Settings& s) const {
  const std::uint64_t groups = step / 4;
  for (std::uint64_t row = 0; row < frame.meta.size.height; ++row) {
    unsigned char* px = frame.data.data() + static_cast<std::size_t>(row * step);
    for (std::uint64_t i = 0; i < groups; ++i, px += 4) {
      const float keep = s.lut_valid ? lut_[lut_index(px)] : keep_factor(s.color, s.tolerance, px[0], px[1], px[2]);
      if (keep == 0.0F) {
        std::memset(px, 0, 4);
      }
    }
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
  Settings s{};
  {
    // Taking the settings under the shared lock means no build can be in
    // between: a table marked valid matches them for the whole frame.
    const std::shared_lock table(lut_mutex_);
    s = settings();
    if (s.lut_valid) {
      key_frame(frame, step, s);
      return;
    }
  }
  key_frame(frame, step, s);
  if (count_direct_frame()) {
    build_lut();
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
  made->build_lut();
  held = std::move(made);
}

} // namespace ostrel::v_filter
