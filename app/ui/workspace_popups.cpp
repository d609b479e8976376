/*
 * Runs the path questions as two shared forms driven by a `Setup`: one opens a file, the other
 * writes a name into a folder. In both, a button press expands the typed text and checks it, then
 * either raises the modal named by the returned warning or closes and goes on to a stored function
 * that calls the back end. A path chosen in the file dialog arrives later through the mailbox and
 * just fills the text field, so it passes the same check as a typed one. Writing has one more
 * step, `confirm`, which may queue a yes-or-no question first.
 */
#include "app/ui/workspace_popups.h"

#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui/notification_popups.h"
#include "app/ui/path_join.h"
#include "app/ui/popup_widgets.h"
#include "app/ui/ui_constants.h"
#include "app/workspace/model/app_backend.h"
#include "base/file_checks.h"
#include "base/logger.h"

namespace fs = std::filesystem;

namespace ostrel::kelvo {
namespace {

auto log() { return utils::get_logger(); }

// Each of these texts is both the answer of a check and the ImGui name of its modal. `OpenPopup`
// and `warning_modal` must get the same string, or the warning does not appear.
constexpr const char* path_empty_warning = "Path Empty Warning";
constexpr const char* file_verify_warning = "File Verify Warning";
constexpr const char* name_empty_warning = "Name Empty Warning";
constexpr const char* save_folder_warning = "Save Folder Warning";

} // namespace

// `default_folder` is not set here; the forms fill it in when the dialog button is pressed,
// because it depends on the state at that moment.
ui::FileSelectCreateInfo dialog_request(std::string title, bool is_file, std::vector<std::string> filters, int type) {
  ui::FileSelectCreateInfo info;
  info.title = std::move(title);
  info.is_file = is_file;
  info.filters = std::move(filters);
  info.file_type = type;
  return info;
}

// [SECTION] tasks

void WorkspaceTasks::queue(std::unique_ptr<IPopUp> popup, const char* gone_text) {
  // The base is held weakly, and the lock keeps it alive for the push. When it is gone, `popup` is
  // destroyed on return and the request leaves just the log line.
  auto base = base_.lock();
  if (!base) {
    log()->debug(gone_text);
    return;
  }
  base->popup_context().push(std::move(popup));
}

void WorkspaceTasks::open_load_workspace_popup() {
  queue(std::make_unique<LoadWorkspacePopup>(), "IMContext Not Lock");
}

void WorkspaceTasks::open_save_workspace_popup() {
  queue(std::make_unique<SaveWorkspacePopup>(), "IMContext Not Lock");
}

void WorkspaceTasks::open_export_subgroup_popup() {
  queue(std::make_unique<ExportSubGroupPopUp>(), "IM Context Not Lock");
}

void WorkspaceTasks::open_import_subgroup_popup() {
  queue(std::make_unique<ImportSubGroupPopUp>(), "IM Context Not Lock");
}

// [SECTION] checks

std::string check_open_path(std::string_view path, const std::string& extension, std::string& message) {
  // Empty text is settled before the file check and leaves `message` untouched.
  if (path.empty()) {
    return path_empty_warning;
  }
  const FileCheck check = validate_file_name(std::string(path), {extension});
  if (check.ok) {
    return {};
  }
  message = check.message;
  return file_verify_warning;
}

std::string check_save_target(std::string_view folder, std::string_view name, std::string& message) {
  // The name is tested first, so an empty name together with a refused folder raises the name
  // warning.
  if (name.empty()) {
    return name_empty_warning;
  }
  const FileCheck check = check_writable_folder(expand_home(folder));
  if (!check.ok) {
    message = check.message;
    return save_folder_warning;
  }
  return {};
}

void ask_for_path(IAppService& service, const ui::FileSelectCreateInfo& request, const UIMailbox::Address& address,
                  std::function<void(std::string)> on_answer) {
  // The dialog's worker may call `relay`, which just posts to the mailbox; `on_answer` runs when
  // the user-interface thread drains it, and gets the path alone out of the result.
  auto relay = address.relay<ui::FileRetInfo>(
      [on_answer = std::move(on_answer)](ui::FileRetInfo info) { on_answer(std::move(info.path)); });
  // On false the request is not kept or retried, so the user has to press the button again.
  if (!service.select_file(request, relay)) {
    log()->warn("File Dialog Already Open, {} Not Shown", request.title);
  }
}

// [SECTION] open a file

PathOpenPopUp::PathOpenPopUp(Setup setup) : IPopUp(setup.title, true), setup_(std::move(setup)) {}

void PathOpenPopUp::set_path(std::string_view text) { ui::fill_text(path_, text); }

void PathOpenPopUp::exec_code() {
  if (ImGui::Button(setup_.choose_label.c_str(), ui::button_size_160)) {
    // Works on a copy, so the default folder is asked for anew at each press and `setup_` stays as
    // it was built.
    ui::FileSelectCreateInfo info = setup_.request;
    if (setup_.start_in_default) {
      info.default_folder = fs::path(app_service()->get_default_dir().generic_string());
    }
    // Capturing `this` relies on the reply address: the mailbox drops the answer once the pop-up's
    // token is gone, so the lambda does not run on a destroyed object.
    ask_for_path(*app_service(), info, reply_address(), [this](std::string path) { set_path(path); });
  }
  ImGui::Spacing();
  ImGui::PushItemWidth(500);
  // ImGui counts the terminator in the size it is given, so at most 299 bytes can be typed into
  // the 300-byte buffer.
  ImGui::InputText(setup_.field_label.c_str(), path_.data(), path_.size());
  ImGui::PopItemWidth();
  ImGui::Spacing();
  if (ImGui::Button("Open", ui::button_size_80)) {
    // Cleared at each press so that the modal does not show the text of an earlier refusal. The
    // text is a member because the modal is still drawn in later frames.
    message_.clear();
    const std::string path = expand_home(path_.data());
    const std::string warning = check_open_path(path, setup_.extension, message_);
    if (warning.empty()) {
      close();
      setup_.open(*app_service(), path);
      return;
    }
    ImGui::OpenPopup(warning.c_str());
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ui::button_size_80) || ui::escape_pressed_here()) {
    close();
    return;
  }
  // An ImGui modal has to be submitted in each frame to stay open, so these calls stand outside
  // the button branch.
  ui::warning_modal(path_empty_warning, "Workspace Path not given. Workspace not loaded.");
  ui::warning_modal(file_verify_warning, message_ + ". Workspace not loaded.");
}

LoadWorkspacePopup::LoadWorkspacePopup()
    : PathOpenPopUp({"Open Workspace", "Choose 3D Template", dialog_request("Open Workspace", true, {".wbrm"}, 6), true,
                     " Workspace", ".wbrm", [](IAppService& service, const std::string& path) {
                       service.get_backend().load_workspace_(path);
                     }}) {}

ImportSubGroupPopUp::ImportSubGroupPopUp()
    : PathOpenPopUp({"Load SubGroup", "Import SubGroup", dialog_request("Choose File", true, {"sub_grp"}, 9), false,
                     "SubGroup", ".sub_grp", [](IAppService& service, const std::string& path) {
                       service.get_backend().import_obj_sub_group(fs::path(path));
                     }}) {}

// [SECTION] write into a folder

FolderNamePopUp::FolderNamePopUp(Setup setup) : IPopUp(setup.title, true), setup_(std::move(setup)) {}

void FolderNamePopUp::set_folder(std::string_view text) { ui::fill_text(folder_, text); }

void FolderNamePopUp::set_name(std::string_view text) { ui::fill_text(name_, text); }

void FolderNamePopUp::exec_code() {
  // The default folder is filled in once, on the first frame, so later edits survive. It also
  // replaces a folder set before that frame.
  if (!first_frame_done_) {
    first_frame_done_ = true;
    set_folder(app_service()->get_default_dir().generic_string());
  }
  if (ImGui::Button("Choose Location", ui::button_size_130)) {
    ui::FileSelectCreateInfo info = setup_.request;
    if (setup_.start_in_folder) {
      info.default_folder = fs::path(folder_.data());
    }
    ask_for_path(*app_service(), info, reply_address(), [this](std::string path) {
      // With the flag set, "/shows/work" is shown as "/shows/work/", and a path that already ends
      // in a separator is left alone.
      if (setup_.trailing_separator && (path.empty() || path.back() != '/')) {
        path.push_back('/');
      }
      set_folder(path);
    });
  }
  ImGui::Spacing();
  ImGui::PushItemWidth(500);
  ImGui::InputText(" Save in Folder", folder_.data(), folder_.size());
  ImGui::PopItemWidth();
  ImGui::Spacing();
  ImGui::InputText(" Workspace Name", name_.data(), name_.size());
  ImGui::Spacing();
  if (ImGui::Button("Save", ui::button_size_80)) {
    message_.clear();
    const std::string folder = expand_home(folder_.data());
    const std::string warning = check_save_target(folder, name_.data(), message_);
    if (warning.empty()) {
      // The form closes before `confirm` runs, so an overwrite question stands on its own, and
      // answering "No" does not bring the form back.
      close();
      confirm(ui::path_join(folder, name_.data()));
      return;
    }
    ImGui::OpenPopup(warning.c_str());
  }
  ui::warning_modal(name_empty_warning, "Workspace Name is empty. Aborting Save");
  ui::warning_modal(save_folder_warning, message_ + ". Aborting Save");
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ui::button_size_80) || ui::escape_pressed_here()) {
    close();
  }
}

// Two paths are in play: `target` is what the back end is given, `written` is what it creates from
// it. Existence is tested on `written`, and the question names that path too.
void FolderNamePopUp::confirm(const std::string& target) {
  std::shared_ptr<IAppService> service = app_service();
  auto write = setup_.write;
  const std::string written = setup_.written(target);
  std::error_code ec;
  // The overload with an error code reports a failed lookup as false instead of throwing. Without
  // a pop-up context there is nowhere to ask, and the write goes ahead directly.
  if (!fs::exists(fs::path(written), ec) || popup_context() == nullptr) {
    write(*service, target);
    return;
  }
  // Replacing a saved show loses it: the user says so first.
  log()->info("{} Exists, Asking Before Overwrite", written);
  // The answer comes after this pop-up has closed, so the callback holds its own copies of the
  // service, the write function and the target, and must not capture `this`.
  popup_context()->push(std::make_unique<NotificationBox>(
      NotificationInfo{"Overwrite", fmt::format("{} already exists. Overwrite it?", written), "Yes", "No"},
      [service, write, target](bool yes) {
        if (yes) {
          write(*service, target);
        }
      }));
}

// The back end writes to the joined path itself, so `written` returns its argument unchanged.
SaveWorkspacePopup::SaveWorkspacePopup()
    : FolderNamePopUp(
          {"Save WorkSpace", dialog_request("Save Destination Directory", false, {}, 6), true, true,
           [](const std::string& target) { return target; },
           [](IAppService& service, const std::string& target) { service.get_backend().save_worskpace(target); }}) {}

// For a target of "/out/lamp" the overwrite test looks for "/out/lamp.sub_grp", while the back end
// is still given "/out/lamp". Changing the suffix here alone would make the test look at the wrong
// file.
ExportSubGroupPopUp::ExportSubGroupPopUp()
    : FolderNamePopUp({"Export Object SubGroup", dialog_request("Choose Location", false, {"sub_grp"}, 6), false, false,
                       [](const std::string& target) { return target + ".sub_grp"; },
                       [](IAppService& service, const std::string& target) {
                         service.get_backend().export_selected_obj_sub_group(fs::path(target));
                       }}) {}

} // namespace ostrel::kelvo
