/*
 * Replaces a packed RGBA frame with a copy of its crop rectangle when that rectangle fits. process
 * records the incoming size in the filter's CropState, and the panel works out aspect presets and
 * tests rectangles against that size, not the cut one. Presets are evaluated when picked or when
 * an offset is dragged, so a later change of frame size does not move the rectangle.
 */
#include "plugins/edgecut_2/edgecut2.h"

#include <cstring>

#include <imgui.h>

#include "plugins/framework/crop_panel.h"
#include "plugins/framework/plugin_entry.h"

namespace ostrel::v_filter {

void Edgecut2::process(utils::Image& frame) {
  if (!is_packed_rgba(frame)) {
    return;
  }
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
  utils::Image cut(utils::ImgSize{static_cast<std::uint64_t>(r.w), static_cast<std::uint64_t>(r.h)}, frame.meta.format);
  const auto row_bytes = static_cast<std::size_t>(4 * std::int64_t{r.w});
  for (std::int64_t i = 0; i < r.h; ++i) {
    // With y 244, x 0 and a step of 7680 the first row starts at byte 1,873,920. The rectangle and
    // buffer checks above keep every source row inside the data.
    const unsigned char* from =
        frame.data.data() + static_cast<std::size_t>((r.y + i) * step) + static_cast<std::size_t>(4 * r.x);
    std::memcpy(cut.data.data() + static_cast<std::size_t>(i * cut.meta.step), from, row_bytes);
  }
  // Data and meta change together, after the last row is read, because the old step and size do
  // not describe the new buffer.
  frame.data = std::move(cut.data);
  frame.meta = cut.meta;
}

FilterUI::FilterUI()
    : presets{
          {"16:9", {true, {16, 9}, {1, 1}}},
          {"21:9", {true, {21, 9}, {1, 1}}},
          {"4:3", {true, {4, 3}, {1, 1}}},
          {"Custom", {false, {0, 0}, {800, 600}}},
          {"FHD, 1920x1080", {false, {0, 244}, {960, 540}}},
          {"HD+, 1600x900", {false, {0, 210}, {800, 448}}},
          {"HD, 1280x720", {false, {0, 164}, {640, 350}}},
          {"SVGA, 800x600", {false, {0, 172}, {400, 222}}},
          {"SXGA+, 1400x1050", {false, {0, 314}, {700, 390}}},
          {"SXGA, 1280x1024", {false, {0, 318}, {640, 354}}},
          {"WXGA+, 1440x900", {false, {0, 232}, {720, 402}}},
          {"WXGA1, 1366x768", {false, {0, 178}, {683, 380}}},
          {"WXGA2, 1280x800", {false, {0, 204}, {640, 354}}},
          {"WXGA2, 1366x768", {false, {0, 178}, {683, 380}}},
          {"XGA, 1024x768", {false, {0, 226}, {512, 282}}},
      } {}

std::string FilterUI::name() { return "Crop Filter 2"; }

void FilterUI::draw(Edgecut2* filter) {
  ImGui::Spacing();
  ImGui::Spacing();
  const CropRect current = filter->crop.rect();

  if (ImGui::BeginCombo("Screen Resolution", selected.c_str())) {
    for (const auto& [preset, value] : presets) {
      if (ImGui::Selectable(preset.c_str(), false)) {
        selected = preset;
        apply_preset(*filter);
        break;
      }
    }
    ImGui::EndCombo();
  }
  // The offsets set the band of rows an aspect preset is centred in; fixed presets ignore them.
  // For 16:9 on 1920x1080, a header of 100 leaves 980 rows and gives 1742x980 at (89, 100). Equal
  // limits leave the drag unbounded.
  if (ImGui::DragInt("Header Offset", &header_offset, 1.0F, 0, 0, "%d")) {
    apply_preset(*filter);
  }
  if (ImGui::DragInt("Footer Offset", &footer_offset, 1.0F, 0, 0, "%d")) {
    apply_preset(*filter);
  }
  if (selected != "Custom") {
    return;
  }

  draw_custom_rect(filter->crop, current, FullSizeGate::dragged_rect);
}

nlohmann::json FilterSerializer::serialize() {
  if (filter == nullptr) {
    // With no filter set, the result is a JSON null.
    return nullptr;
  }
  return crop_settings(static_cast<const Edgecut2*>(filter)->crop.rect());
}

void FilterDeserializer::deserialize(const nlohmann::json& data) {
  auto made = std::make_unique<Edgecut2>();
  made->crop.set_rect(crop_from_settings(data));
  held = std::move(made);
}

std::unique_ptr<kelvo::IPlugin> library_plugin() {
  return make_library_plugin<Edgecut2, FilterUI, FilterSerializer, FilterDeserializer>("Crop Plugin 2");
}

} // namespace ostrel::v_filter
