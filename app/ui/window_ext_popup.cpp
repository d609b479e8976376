/*
 * Lets the user pick a listed size or type one, then hands it on once. `choose` and
 * `set_custom_size` both write `size_`, which `exec_code` shows and `present` reads, so the last
 * call wins. The pipe is fixed at construction; when it is null, `present` turns to the task that
 * works on the selection instead.
 */
#include "app/ui/window_ext_popup.h"

#include <algorithm>

#include <imgui.h>

#include "app/ui/popup_widgets.h"
#include "app/ui/ui_constants.h"
#include "base/logger.h"
#include "engine/game_object.h"
#include "engine/pipe_component.h"

namespace ostrel::kelvo {

// The map orders the choices by label, which puts "Custom" first. The starting label and size
// match the "FHD, 1920x1080" entry; picking "Custom" resets the size to 800 by 600.
WindowExtPopUp::WindowExtPopUp(std::shared_ptr<engine::PipeComponent> pipe, bool start)
    : IPopUp("Presentation Window Size", true), pipe_(std::move(pipe)),
      start_(start), sizes_{{"Custom", {800, 600}},
                            {"FHD, 1920x1080", {1920, 1080}},
                            {"HD+, 1600x900", {1600, 900}},
                            {"HD, 1280x720", {1280, 720}},
                            {"SVGA, 800x600", {800, 600}},
                            {"SXGA+, 1400x1050", {1400, 1050}},
                            {"SXGA, 1280x1024", {1280, 1024}},
                            {"WXGA+, 1440x900", {1440, 900}},
                            {"WXGA1, 1366x768", {1366, 768}},
                            {"WXGA2, 1280x800", {1280, 800}},
                            {"XGA, 1024x768", {1024, 768}}} {}

WindowExtPopUp::WindowExtPopUp(bool start) : WindowExtPopUp(nullptr, start) {}

void WindowExtPopUp::choose(const std::string& label) {
  // `at` throws for a label not in the map, before `label_` or `size_` has changed.
  const Dimension& dimension = sizes_.at(label);
  label_ = label;
  size_ = {static_cast<std::uint64_t>(dimension.width), static_cast<std::uint64_t>(dimension.height)};
}

// Leaves `label_` as it is. A typed 0 by 12000 is stored as 2 by 9999.
void WindowExtPopUp::set_custom_size(std::int32_t width, std::int32_t height) {
  // A negative int would become a huge window side once widened to the unsigned size.
  size_ = {static_cast<std::uint64_t>(std::clamp(width, min_side, max_side)),
           static_cast<std::uint64_t>(std::clamp(height, min_side, max_side))};
}

void WindowExtPopUp::present() {
  utils::get_logger()->info("Present Ext Window");
  ui::IObjectModification& tasks = app_service()->action_tasks().modification();
  if (pipe_) {
    tasks.add_ext_window_filter(pipe_, size_, start_);
  } else {
    tasks.add_ext_window_filter_on_selected(size_, start_);
  }
  close();
}

void WindowExtPopUp::exec_code() {
  if (ImGui::BeginCombo("Select Dimension", label_.c_str())) {
    std::optional<std::string> chosen;
    for (const auto& [label, dimension] : sizes_) {
      if (ImGui::Selectable(label.c_str(), false)) {
        chosen = label;
      }
    }
    ImGui::EndCombo();
    if (chosen) {
      choose(*chosen);
    }
  }
  // Tested after the combo, so picking "Custom" shows the number fields in the same frame.
  if (label_ == "Custom") {
    int dimension[2] = {static_cast<int>(size_.width), static_cast<int>(size_.height)};
    if (ImGui::InputInt2("Dimension", dimension)) {
      set_custom_size(dimension[0], dimension[1]);
    }
  }
  ImGui::Spacing();
  if (ImGui::Button("Present Ext Window", ui::button_size_160)) {
    present();
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button("Close", ui::button_size_60)) {
    close();
  }
}

// An object without a pipe gives a null pointer here, which later decides the branch taken in
// `present`.
void push_window_ext_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object) {
  popups.push(std::make_unique<WindowExtPopUp>(ui::pipe_of(object), start));
}

} // namespace ostrel::kelvo
