#include "app/ui/ui_constants.h"

namespace ostrel::kelvo::ui {

bool color_picker_button(ImVec4& colour, const std::string& label) {
  const std::string popup = label + "Popup";
  if (ImGui::ColorButton(label.c_str(), colour, ImGuiColorEditFlags_NoOptions, ImVec2(60.0F, 60.0F))) {
    ImGui::OpenPopup(popup.c_str());
  }
  if (!ImGui::BeginPopup(popup.c_str())) {
    return false;
  }
  const bool changed =
      ImGui::ColorPicker4((label + "Picker").c_str(), &colour.x,
                          ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoSmallPreview, nullptr);
  ImGui::EndPopup();
  return changed;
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
    ImGui::ColorPicker4(id("picker").c_str(), &colour.x,
                        ImGuiColorEditFlags_Float | ImGuiColorEditFlags_AlphaPreviewHalf |
                            ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_NoSidePreview |
                            ImGuiColorEditFlags_NoSmallPreview,
                        nullptr);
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
  result.changed = ImGui::SliderFloat(label.c_str(), &result.value, minimum, maximum, "%.4f", 0);
  return result;
}

} // namespace ostrel::kelvo::ui
