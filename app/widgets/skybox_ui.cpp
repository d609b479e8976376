/*
 * Lets the user name the images of a skybox and has it created from them on "Confirm". The typed
 * paths and the chosen folder fill the same texts, which are read only at that press.
 */
#include "app/widgets/skybox_ui.h"

#include <imgui.h>

#include "app/ui/popup.h"
#include "app/ui/ui_constants.h"
#include "app/ui/workspace_popups.h"
#include "base/logger.h"

namespace ostrel::kelvo {

SkyboxUI::SkyboxUI(std::string_view name) : WidgetInterface(name) {}

void SkyboxUI::run_widgets() {
  draw_skybox_source(
      texts_, [this] { choose_folder(); }, nullptr);
  if (ImGui::Button("Confirm", ui::button_size_80)) {
    confirm();
  }
}

void SkyboxUI::choose_folder() {
  if (popup_context() == nullptr || !app_service()) {
    utils::get_logger()->warn("Skybox Widget Has No Service, Folder Not Asked");
    return;
  }
  // Opened on the first request and reused afterwards. The answer comes later and writes into this
  // widget, which must still exist then.
  if (!answers_) {
    answers_ = popup_context()->mailbox().open();
  }
  ask_for_path(*app_service(), dialog_request("Choose Skybox Folder", false, {}, 6), answers_.address(),
               [this](std::string folder) { texts_.take_folder(folder); });
}

void SkyboxUI::confirm() {
  if (!app_service()) {
    utils::get_logger()->warn("Skybox Widget Has No Service, Skybox Not Created");
    return;
  }
  std::string error;
  // A failure leaves the texts as typed and its reason goes into a pop-up.
  if (!create_skybox_from(*app_service(), texts_, error) && popup_context() != nullptr) {
    popup_context()->push(std_popups::make_info_popup(error, 1));
  }
}

} // namespace ostrel::kelvo
