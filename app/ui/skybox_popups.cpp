/*
 * Draws the dialogs that create a skybox and import a 3D object, and supplies the functions that
 * make them. Path choosers answer later through reply_address and fill the same text buffers the
 * user can type in. Confirm and Import act on those buffers: success closes the pop-up, while
 * failure keeps a message in a member and opens a nested warning, which later frames draw from
 * that member.
 */
#include "app/ui/skybox_popups.h"

#include <filesystem>

#include <imgui.h>

#include "app/ui/popup_widgets.h"
#include "app/ui/ui_constants.h"
#include "app/ui/workspace_popups.h"
#include "app/workspace/model/app_backend.h"
#include "base/file_checks.h"

namespace ostrel::kelvo {
namespace {

constexpr const char* faces_warning = "Skybox Images Warning";
constexpr const char* import_failed_warning = "Import Object Failed";

} // namespace

SkyboxUIPopUp::SkyboxUIPopUp(std::string title) : IPopUp(std::move(title), true) {}

void SkyboxUIPopUp::exec_code() {
  draw_skybox_source(
      texts_,
      [this] {
        // Capturing this is sound because an answer arriving after the pop-up is gone is dropped.
        ask_for_path(*app_service(), dialog_request("Choose Skybox Folder", false, {}, 6), reply_address(),
                     [this](std::string folder) { texts_.take_folder(folder); });
      },
      [this](std::size_t face) {
        // face is captured by value, since the answer comes after the drawing loop has ended.
        ask_for_path(*app_service(), dialog_request("Select Image", true, {"*.png", "*.jpg", "*.jpeg"}, 7),
                     reply_address(), [this, face](std::string path) { ui::fill_text(texts_.faces[face], path); });
      });
  if (ImGui::Button("Confirm", ui::button_size_80)) {
    confirm();
    // confirm may have closed the pop-up, and stopping here keeps Close from being handled in the
    // same frame.
    if (is_closed()) {
      return;
    }
  }
  if (texts_.mode == 1) {
    ImGui::SameLine();
  }
  if (ImGui::Button("Close")) {
    close();
    return;
  }
  ui::warning_modal(faces_warning, error_);
}

void SkyboxUIPopUp::confirm() {
  // Faces that cannot be read make no skybox: the pop-up stays open and says which face failed.
  if (create_skybox_from(*app_service(), texts_, error_)) {
    close();
  } else {
    ImGui::OpenPopup(faces_warning);
  }
}

Import3DPopUp::Import3DPopUp() : IPopUp("Import 3D", true) {}

void Import3DPopUp::set_path(std::string_view text) { ui::fill_text(path_, text); }

void Import3DPopUp::exec_code() {
  if (ImGui::Button("Choose File")) {
    ask_for_path(*app_service(), dialog_request("Import 3D Object", true, {".stl", ".obj"}, 5), reply_address(),
                 [this](std::string path) { set_path(path); });
  }
  ImGui::InputText("File Path", path_.data(), path_.size());
  if (ImGui::Button("Import")) {
    // A failed import keeps the pop-up, and the path typed, for another try; its warning says why.
    const auto outcome =
        app_service()->get_backend().import_3D_obj(std::filesystem::path(expand_home(path_.data())), false);
    if (outcome.ok) {
      close();
      return;
    }
    message_ = outcome.message;
    ImGui::OpenPopup(import_failed_warning);
  }
  ui::warning_modal(import_failed_warning, message_);
  ImGui::SameLine();
  // Escape counts only while this window has the focus, so pressing it in the import warning does
  // not close this pop-up too.
  if (ImGui::Button("Close") || ui::escape_pressed_here()) {
    close();
  }
}

void add_creation_popups(TaskPopups& makers) {
  // Each call makes a new pop-up, so nothing typed into an earlier one carries over.
  makers.skybox = [] { return std::make_unique<SkyboxUIPopUp>("SkyBox Create"); };
  makers.import_3d = [] { return std::make_unique<Import3DPopUp>(); };
}

} // namespace ostrel::kelvo
