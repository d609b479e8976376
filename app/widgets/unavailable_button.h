#pragma once
// A button drawn but not clickable, with a tooltip saying why: for controls whose operation the editor does not
// have yet.
//
// Thread rules: user-interface thread, inside an ImGui window.

#include <imgui.h>

namespace ostrel::kelvo::ui {

void unavailable_button(const char* label, const ImVec2& size, const char* why);

} // namespace ostrel::kelvo::ui
