/*
 * Zeroes the pixels outside a crop rectangle in place, so the frame keeps its size. The panel and
 * process meet only in the filter's CropState: process stores each packed RGBA frame's size there
 * and takes the rectangle, while the panel tests new rectangles against that size. Settings are
 * written as JSON from the same state and come back as a new filter.
 */
#include "plugins/edgecut/edgecut.h"

#include <cstring>

#include <imgui.h>

#include "plugins/framework/crop_panel.h"
#include "plugins/framework/plugin_entry.h"

namespace ostrel::v_filter {

void Edgecut::process(utils::Image& frame) {
  if (!is_packed_rgba(frame)) {
    return;
  }
  // Comes before the checks below, so the panel learns the frame size even when the current
  // rectangle does not fit and the frame passes unchanged.
  const CropRect r = crop.begin_frame(frame.meta.size);
  const auto width = static_cast<std::int64_t>(static_cast<std::int32_t>(frame.meta.size.width));
  const auto height = static_cast<std::int64_t>(static_cast<std::int32_t>(frame.meta.size.height));
  if (!rect_inside_frame(r, width, height)) {
    return;
  }
  const std::uint64_t step = row_step(frame);
  if (!rows_in_buffer(frame, step)) {
    return;
  }
  const auto row_bytes = static_cast<std::size_t>(4 * width);
  const auto left = static_cast<std::size_t>(4 * r.x);
  // With x 100 and w 400 in a 1920-pixel row, bytes 400 to 1999 stay and 2000 to 7679 are zeroed.
  // The rectangle check keeps right within row_bytes, so the subtraction below cannot wrap.
  const auto right = static_cast<std::size_t>(4 * (std::int64_t{r.x} + r.w));
  for (std::int64_t row = 0; row < height; ++row) {
    unsigned char* line = frame.data.data() + static_cast<std::size_t>(row) * step;
    if (row < r.y || row >= std::int64_t{r.y} + r.h) {
      std::memset(line, 0, row_bytes);
      continue;
    }
    std::memset(line, 0, left);
    std::memset(line + right, 0, row_bytes - right);
  }
}

FilterUI::FilterUI()
    : presets{
          {"FHD, 1920x1080", {0, 254, 960, 534}},   {"HD+, 1600x900", {0, 210, 800, 448}},
          {"HD, 1280x720", {0, 164, 640, 350}},     {"WXGA+, 1440x900", {0, 232, 720, 402}},
          {"SXGA+, 1400x1050", {0, 314, 700, 390}}, {"SXGA, 1280x1024", {0, 318, 640, 354}},
          {"WXGA1, 1366x768", {0, 178, 683, 380}},  {"WXGA2, 1280x800", {0, 204, 640, 354}},
          {"XGA, 1024x768", {0, 226, 512, 282}},    {"SVGA, 800x600", {0, 172, 400, 222}},
          {"Custom", {0, 250, 960, 530}},
      } {}

std::string FilterUI::name() { return "Crop Filter"; }

void FilterUI::draw(Edgecut* filter) {
  ImGui::Spacing();
  ImGui::Spacing();
  const CropRect current = filter->crop.rect();

  if (ImGui::BeginCombo("Screen Resolution", selected.c_str(), 0)) {
    for (const auto& [preset, rect] : presets) {
      if (ImGui::Selectable(preset.c_str(), false)) {
        choose_preset(preset, *filter);
        break;
      }
    }
    ImGui::EndCombo();
  }
  if (selected != "Custom") {
    return;
  }

  draw_custom_rect(filter->crop, current, FullSizeGate::shown_rect);
}

nlohmann::json FilterSerializer::serialize() {
  if (filter == nullptr) {
    return nullptr;
  }
  return crop_settings(static_cast<const Edgecut*>(filter)->crop.rect());
}

void FilterDeserializer::deserialize(const nlohmann::json& data) {
  auto made = std::make_unique<Edgecut>();
  // No frame size is known here; process tests the rectangle against each frame it gets.
  made->crop.set_rect(crop_from_settings(data));
  held = std::move(made);
}

std::unique_ptr<kelvo::IPlugin> library_plugin() {
  return make_library_plugin<Edgecut, FilterUI, FilterSerializer, FilterDeserializer>("Crop Plugin 1");
}

} // namespace ostrel::v_filter
