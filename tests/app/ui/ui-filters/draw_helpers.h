#pragma once
// Finding and clicking items of the drawn frame that the harness cannot name by label alone: items inside a
// pushed row id, inside a list box, or inside a non-modal pop-up.

#include <functional>

#include <imgui.h>
#include <imgui_internal.h>

#include "tests/app/ui/popups/imgui_harness.h"

namespace ostrel::kelvo::test {

// The id of `label` drawn inside PushID(row) in `window`.
inline ImGuiID row_id(ImGuiWindow* window, int row, const char* label) {
  return ImHashStr(label, 0, ImHashData(&row, sizeof(row), window->ID));
}

// The innermost open pop-up's window; null when none is open.
inline ImGuiWindow* front_popup() {
  auto& stack = GImGui->OpenPopupStack;
  return stack.empty() ? nullptr : stack.back().Window;
}

// The first child window of `parent`.
inline ImGuiWindow* child_of(ImGuiWindow* parent) {
  for (ImGuiWindow* window : GImGui->Windows) {
    if (window->ParentWindow == parent && (window->Flags & ImGuiWindowFlags_ChildWindow) != 0) {
      return window;
    }
  }
  return nullptr;
}

// Sweeps the pointer over `area` until the item `id` is hovered, then clicks it and draws one more frame, so
// that the frame read afterwards shows the click's effect; false when the item is never hovered.
inline bool click_id(ostrel::test::ImGuiHarness& ui, ImGuiWindow* area, ImGuiID id, const std::function<void()>& body) {
  if (area == nullptr) {
    return false;
  }
  const ImRect rect = area->Rect();
  for (float y = rect.Min.y + 1; y < rect.Max.y; y += 3) {
    for (float x = rect.Min.x + 2; x < rect.Max.x; x += 8) {
      ui.io().MousePos = ImVec2(x, y);
      ui.frame(body);
      if (GImGui->HoveredId == id) {
        ui.click(ui.io().MousePos, body);
        ui.frame(body);
        return true;
      }
    }
  }
  return false;
}

} // namespace ostrel::kelvo::test
