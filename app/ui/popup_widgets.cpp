/*
 * Stateless helpers for pop-ups: a bounded text copy, an Escape test, a warning modal and a
 * null-tolerant pipe lookup.
 */
#include "app/ui/popup_widgets.h"

#include <algorithm>
#include <cstring>

#include <imgui.h>

#include "app/ui/ui_constants.h"
#include "engine/game_object.h"
#include "engine/pipe_component.h"

namespace ostrel::kelvo::ui {

void fill_text(char* buffer, std::size_t size, std::string_view text) {
  if (size == 0) {
    return;
  }
  std::size_t n = std::min(text.size(), size - 1);
  if (n < text.size()) {
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to where that
    // character starts. With size 4 and the four bytes of "abé", n starts at 3, inside é, and
    // drops to 2, so "ab" is copied.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
      --n;
    }
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

bool escape_pressed_here() {
  return ImGui::IsWindowFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

void warning_modal(const char* id, std::string_view text) {
  // False until the caller has opened id with ImGui::OpenPopup at the same ID-stack level, so
  // calling this every frame is harmless.
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Spacing();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::Spacing();
    if (ImGui::Button("OK", button_size_40)) {
      ImGui::CloseCurrentPopup();
    }
    ImGui::Spacing();
    ImGui::EndPopup();
  }
}

std::shared_ptr<engine::PipeComponent> pipe_of(const std::shared_ptr<engine::IGameObject>& object) {
  return object ? object->get_component<engine::PipeComponent>() : nullptr;
}

} // namespace ostrel::kelvo::ui
