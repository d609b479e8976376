/*
 * Draws a message box with one or two buttons and a box of text fields, one frame per exec_code
 * call. A press goes through answer or finish, which close the pop-up first and then hand the
 * result to the caller's function. Typed text stays in the box's own buffers between frames,
 * because ImGui edits it in place.
 */
#include "app/ui/notification_popups.h"

#include <cstring>

#include <imgui.h>

namespace ostrel::kelvo {

NotificationBox::NotificationBox(NotificationInfo info, std::function<void(bool)> on_answer)
    : IPopUp(info.title, true), info_(std::move(info)), on_answer_(std::move(on_answer)) {}

void NotificationBox::exec_code() {
  ImGui::TextUnformatted(info_.message.c_str(), info_.message.c_str() + info_.message.size());
  if (ImGui::Button(info_.first_button.c_str())) {
    answer(true);
    return;
  }
  if (info_.second_button) {
    ImGui::SameLine(0.0F, 10.0F);
    if (ImGui::Button(info_.second_button->c_str())) {
      answer(false);
    }
  }
}

void NotificationBox::answer(bool first) {
  close();
  if (on_answer_) {
    on_answer_(first);
  }
}

// The base takes the title before info is moved from. buffers_ is sized from info_, so info_ must
// stay declared before it.
InputBoxPopUp::InputBoxPopUp(InputBoxInfo info, std::function<void(std::vector<std::string>)> on_result)
    : IPopUp(info.title, true), info_(std::move(info)), buffers_(info_.fields.size()),
      on_result_(std::move(on_result)) {
  for (auto& buffer : buffers_) {
    buffer.fill('\0');
  }
}

void InputBoxPopUp::exec_code() {
  for (std::size_t i = 0; i < info_.fields.size(); ++i) {
    const ImGuiInputTextFlags flags = info_.fields[i].kind == 1 ? ImGuiInputTextFlags_Password : 0;
    ImGui::InputText(info_.fields[i].label.c_str(), buffers_[i].data(), buffer_size, flags);
  }
  if (ImGui::Button(info_.confirm_button.c_str())) {
    std::vector<std::string> texts;
    texts.reserve(buffers_.size());
    for (const auto& buffer : buffers_) {
      // The length is bounded by buffer_size, and an untouched field still yields an empty string,
      // which keeps results and fields in step.
      texts.emplace_back(buffer.data(), strnlen(buffer.data(), buffer_size));
    }
    finish(std::move(texts));
    return;
  }
  if (info_.cancel_button) {
    ImGui::SameLine();
    if (ImGui::Button(info_.cancel_button->c_str())) {
      // Confirming a box that has no fields sends the same empty vector.
      finish({});
    }
  }
}

void InputBoxPopUp::finish(std::vector<std::string> result) {
  close();
  if (on_result_) {
    on_result_(std::move(result));
  }
}

} // namespace ostrel::kelvo
