#pragma once
// Clicks on the main menu bar's menus: their ids live under the bar's own id scope, which the harness's
// label search does not enter.

#include <stdexcept>
#include <string>

#include "tests/app/ui/popups/imgui_harness.h"

namespace menus_test {

inline void click_menu_bar(ostrel::test::ImGuiHarness& ui, const std::string& menu,
                           const ostrel::test::ImGuiHarness::Body& body) {
  ui.frame(body);
  ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  if (bar == nullptr) {
    throw std::runtime_error("no main menu bar");
  }
  const ImGuiID id = ImHashStr(menu.c_str(), 0, bar->GetID("##menubar"));
  const ImRect area = bar->Rect();
  for (float x = area.Min.x + 2; x < area.Max.x; x += 4) {
    ui.io().MousePos = ImVec2(x, (area.Min.y + area.Max.y) / 2);
    ui.frame(body);
    if (GImGui->HoveredId == id) {
      ui.click(ui.io().MousePos, body);
      return;
    }
  }
  throw std::runtime_error("no menu " + menu);
}

} // namespace menus_test
