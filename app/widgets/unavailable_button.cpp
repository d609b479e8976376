/*
 * Draws the button inside a disabled scope, then tests hover with a flag that still counts
 * disabled items.
 */
#include "app/widgets/unavailable_button.h"

namespace ostrel::kelvo::ui {

void unavailable_button(const char* label, const ImVec2& size, const char* why) {
  ImGui::BeginDisabled();
  ImGui::Button(label, size);
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", why);
  }
}

} // namespace ostrel::kelvo::ui
