#pragma once
// Clicks on items whose ids live under an id scope the harness's label search does not enter: the main menu bar's
// menus, and items drawn inside PushID.

#include <stdexcept>
#include <string>

#include "tests/app/ui/popups/imgui_harness.h"

namespace menus_test {

// Sweeps the window named `window` until the item `id` is hovered, and clicks it there.
inline void click_id(ostrel::test::ImGuiHarness& ui, const std::string& window, ImGuiID id,
                     const ostrel::test::ImGuiHarness::Body& body) {
  ImGuiWindow* holder = ImGui::FindWindowByName(window.c_str());
  if (holder == nullptr) {
    throw std::runtime_error("no window " + window);
  }
  const ImRect area = holder->Rect();
  for (float y = area.Min.y + 1; y < area.Max.y; y += 3) {
    for (float x = area.Min.x + 2; x < area.Max.x; x += 4) {
      ui.io().MousePos = ImVec2(x, y);
      ui.frame(body);
      if (GImGui->HoveredId == id) {
        ui.click(ui.io().MousePos, body);
        return;
      }
    }
  }
  throw std::runtime_error("no such item in " + window);
}

inline void click_menu_bar(ostrel::test::ImGuiHarness& ui, const std::string& menu,
                           const ostrel::test::ImGuiHarness::Body& body) {
  ui.frame(body);
  ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  if (bar == nullptr) {
    throw std::runtime_error("no main menu bar");
  }
  click_id(ui, "##MainMenuBar", ImHashStr(menu.c_str(), 0, bar->GetID("##menubar")), body);
}

// The item `label` drawn inside PushID(`scope`) in `window`.
inline void click_in_scope(ostrel::test::ImGuiHarness& ui, const std::string& window, int scope,
                           const std::string& label, const ostrel::test::ImGuiHarness::Body& body) {
  ui.frame(body);
  ImGuiWindow* holder = ImGui::FindWindowByName(window.c_str());
  if (holder == nullptr) {
    throw std::runtime_error("no window " + window);
  }
  click_id(ui, window, ImHashStr(label.c_str(), 0, holder->GetID(scope)), body);
}

} // namespace menus_test
