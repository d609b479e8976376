/*
 * Draws colour pickers and sliders and works out widths so that fields and buttons fit a narrow
 * window. Nothing is kept here between frames: values belong to the caller, and ImGui remembers
 * which pop-up is open. The pickers and the slider pass their result through `finite_edit`, which
 * puts the old value back when an edit is not finite. The width helpers measure with the current
 * font and style, so they must run inside the window they lay out.
 */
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
  // Copied before the picker writes into `colour`, so `finite_edit` can restore all four channels.
  // The spans rely on the four floats of `ImVec4` lying next to each other.
  const ImVec4 before = colour;
  const bool changed =
      ImGui::ColorPicker4((label + "Picker").c_str(), &colour.x,
                          ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoSmallPreview, nullptr);
  ImGui::EndPopup();
  return finite_edit(changed, {&colour.x, 4}, {&before.x, 4});
}

// Works on its own copy of `colour`, so the caller must store the result. `previous` must live on
// between frames, because it is written only when the swatch is clicked.
ImVec4 color_picker(std::string_view prefix, ImVec4 colour, ImVec4& previous, const std::string& label,
                    unsigned number) {
  const std::string suffix = std::to_string(number);
  // Prefix "a" and number 2 give the pop-up id "amypicker2".
  auto id = [&](const char* part) { return std::string(prefix) + part + suffix; };
  ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
  ImGui::SameLine();
  const std::string popup = id("mypicker");
  if (ImGui::ColorButton(id("But").c_str(), colour, ImGuiColorEditFlags_Float | ImGuiColorEditFlags_AlphaPreviewHalf,
                         ImVec2(80.0F, 80.0F))) {
    ImGui::OpenPopup(popup.c_str());
    // Taken once on opening, not in each frame, so it still holds the starting colour after many
    // edits and the "Previous" swatch can bring it back.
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
    // The answer is not needed: a rejected edit has already been undone in `colour`, which is what
    // the caller gets.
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

void same_line_if_fits(float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Content limits are relative to the window while item rectangles use screen coordinates, so the
  // window position is added. With the last item ending at 300, spacing 8 and `width` 80, the
  // right edge must be at 388 or beyond.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) {
    ImGui::SameLine();
  }
}

std::string field_label(const char* label, float least_field) {
  const float shown = ImGui::CalcTextSize(label, nullptr, true).x;
  // A label that is only a "##" id shows nothing and needs no room.
  if (shown <= 0.0F) {
    return label;
  }
  const float inner = ImGui::GetStyle().ItemInnerSpacing.x;
  const float room = ImGui::GetContentRegionAvail().x;
  // Take 300 pixels of room, a 100 pixel label and inner spacing 4. A field of 180 leaves 120,
  // enough for the 104 needed. One of 220 does not, so it shrinks to 196 if `least_field` permits;
  // otherwise the label goes above.
  if (room - ImGui::CalcItemWidth() >= shown + inner) {
    return label;
  }
  if (room - shown - inner >= least_field) {
    // Applies to the next item only, so the caller must draw the field straight after this call.
    ImGui::SetNextItemWidth(room - shown - inner);
    return label;
  }
  const std::string_view text(label);
  // Wrapped at the window's edge: a label longer than the window takes two lines rather than losing its end.
  ImGui::PushTextWrapPos(0.0F);
  // Without "##", `find` gives `npos`, and `min` cuts that to the text's length.
  ImGui::TextUnformatted(label, label + std::min(text.find("##"), text.size()));
  ImGui::PopTextWrapPos();
  ImGui::SetNextItemWidth(-FLT_MIN);
  return std::string("##") + label;
}

float number_fields_width(int count, const char* widest) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float one = ImGui::CalcTextSize(widest).x + style.FramePadding.x * 2.0F;
  // Gaps lie only between fields: three fields of 50 with spacing 4 need 158.
  return static_cast<float>(count) * one + static_cast<float>(count - 1) * style.ItemInnerSpacing.x;
}

// One bad value restores the whole set, not just itself. `before` must not be longer than
// `values`, since all of it is copied back.
bool finite_edit(bool changed, std::span<float> values, std::span<const float> before) {
  if (std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) {
    return changed;
  }
  std::copy(before.begin(), before.end(), values.begin());
  return false;
}

} // namespace ostrel::kelvo::ui
