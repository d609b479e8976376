#include "app/ui/ui_constants.h"

#include <algorithm>
#include <cmath>

namespace ostrel::kelvo::ui {

bool color_picker_button(ImVec4& colour, const std::string& label) {
  const std::string popup = label + "Popup";
  if (ImGui::ColorButton(label.c_str(), colour, ImGuiColorEditFlags_NoOptions, ImVec2(60.0F, 60.0F))) {
    ImGui::OpenPopup(popup.c_str());
  }
  if (!ImGui::BeginPopup(popup.c_str())) {
    return false;
  }
  const ImVec4 before = colour;
  const bool changed =
      ImGui::ColorPicker4((label + "Picker").c_str(), &colour.x,
                          ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoSmallPreview, nullptr);
  ImGui::EndPopup();
  return finite_edit(changed, {&colour.x, 4}, {&before.x, 4});
}

ImVec4 color_picker(std::string_view prefix, ImVec4 colour, ImVec4& previous, const std::string& label,
                    unsigned number) {
  const std::string suffix = std::to_string(number);
  auto id = [&](const char* part) { return std::string(prefix) + part + suffix; };
  ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
  ImGui::SameLine();
  const std::string popup = id("mypicker");
  if (ImGui::ColorButton(id("But").c_str(), colour, ImGuiColorEditFlags_Float | ImGuiColorEditFlags_AlphaPreviewHalf,
                         ImVec2(80.0F, 80.0F))) {
    ImGui::OpenPopup(popup.c_str());
    previous = colour;
  }
  if (ImGui::BeginPopup(popup.c_str())) {
    ImGui::TextUnformatted("COLOR PICKER ");
    ImGui::Separator();
    const ImVec4 before = colour;
    const bool changed = ImGui::ColorPicker4(id("picker").c_str(), &colour.x,
                                             ImGuiColorEditFlags_Float | ImGuiColorEditFlags_AlphaPreviewHalf |
                                                 ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_NoSidePreview |
                                                 ImGuiColorEditFlags_NoSmallPreview,
                                             nullptr);
    finite_edit(changed, {&colour.x, 4}, {&before.x, 4});
    ImGui::SameLine();
    ImGui::BeginGroup();
    const ImGuiColorEditFlags swatch = ImGuiColorEditFlags_NoPicker | ImGuiColorEditFlags_AlphaPreviewHalf;
    ImGui::TextUnformatted("Current");
    ImGui::ColorButton(id("current").c_str(), colour, swatch, ImVec2(60.0F, 40.0F));
    ImGui::TextUnformatted("Previous");
    if (ImGui::ColorButton(id("previous").c_str(), previous, swatch, ImVec2(60.0F, 40.0F))) {
      colour = previous;
    }
    ImGui::Separator();
    ImGui::EndGroup();
    ImGui::EndPopup();
  }
  return colour;
}

DragResult drag_float(const std::string& label, float value, float maximum, float minimum) {
  DragResult result{false, value};
  result.changed = finite_edit(ImGui::SliderFloat(label.c_str(), &result.value, minimum, maximum, "%.4f", 0),
                               {&result.value, 1}, {&value, 1});
  return result;
}

bool finite_edit(bool changed, std::span<float> values, std::span<const float> before) {
  if (std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) {
    return changed;
  }
  std::copy(before.begin(), before.end(), values.begin());
  return false;
}

} // namespace ostrel::kelvo::ui
