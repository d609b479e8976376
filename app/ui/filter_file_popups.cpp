/*
 * Draws the dialogs that load a filter chain from a JSON file and export one to a folder, and
 * supplies the file writing that presets share. On each frame exec_code draws the fields and
 * buttons; pressing Load or Save runs check_load or check_save, which returns null or the id of a
 * nested warning. On null the pop-up closes before the file is touched, so later failures go to
 * the pop-up context instead of a nested warning. A loaded value leaves through the result event,
 * and an exported chain ends in write_text_file.
 */
#include "app/ui/filter_file_popups.h"

#include <fstream>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui/filter_chain.h"
#include "app/ui/notification_popups.h"
#include "app/ui/path_join.h"
#include "app/ui/ui_constants.h"
#include "base/file_checks.h"
#include "base/logger.h"

namespace ostrel::kelvo {

namespace {

// These strings are both the ImGui ids and the visible titles of the warnings. A check must return
// the same text that exec_code passes to draw_warning_modal, otherwise the opened warning would
// not be drawn.
constexpr const char* filename_empty_warning = "Filename Empty Warning";
constexpr const char* file_verification_warning = "File Verification Warning";
constexpr const char* save_folder_empty_warning = "Save Folder Empty Warning";
constexpr const char* no_write_permission_warning = "No Write Permission Warning";
constexpr const char* file_name_empty_warning = "FileName Empty Warning";
constexpr const char* file_name_verification_warning = "FileName Verification Warning";

// Empty when the services were built without an application service, which leaves the dialog
// request without a start folder. Otherwise the path is rebuilt from its generic form, with
// forward slashes.
std::optional<std::filesystem::path> default_folder(const FilterFileServices& services) {
  if (!services.get_default_dir) {
    return std::nullopt;
  }
  return std::filesystem::path(services.get_default_dir().generic_string());
}

void show_error(PopupContext* popups, const std::string& text) {
  if (popups != nullptr) {
    popups->push(std_popups::make_info_popup(text, 2));
  }
}

FileWriteResult write_chain_file(const std::string& path, const nlohmann::json& chain) {
  FileWriteResult written = write_text_file(path, filter_chain_file_text(chain));
  if (written.ok) {
    utils::get_logger()->info("Filters saved to file {}", path);
  } else {
    utils::get_logger()->error("Filters Not Saved: {}", written.message);
  }
  return written;
}

// Writes the chain file and tells the user when that failed.
void write_and_report(PopupContext* popups, const std::string& path, const nlohmann::json& chain) {
  const FileWriteResult written = write_chain_file(path, chain);
  if (!written.ok) {
    show_error(popups, "Filters Not Saved: " + written.message);
  }
}

} // namespace

// The lambdas hold the shared pointer by value, so the service lives at least as long as a copy of
// these functions. Without a service they stay empty, and the pop-ups test for that before calling
// them.
FilterFileServices filter_file_services(const std::shared_ptr<IAppService>& service) {
  FilterFileServices services;
  if (!service) {
    return services;
  }
  services.get_default_dir = [service] { return service->get_default_dir(); };
  services.select_file = [service](const ui::FileSelectCreateInfo& request,
                                   const std::function<void(ui::FileRetInfo &&)>& on_chosen) {
    return service->select_file(request, on_chosen);
  };
  return services;
}

// Opening truncates the file, so its earlier content is gone even when the write then fails; any
// question about replacing it has to be settled before this call. Binary mode keeps line ends as
// given.
FileWriteResult write_text_file(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    return {false, fmt::format("{} cannot be opened for writing", path)};
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // After write, text may still sit in the stream's buffer. Closing flushes it and sets the fail
  // state if that goes wrong, so the test has to follow the close.
  out.close();
  if (!out) {
    return {false, fmt::format("{} could not be written in full", path)};
  }
  return {true, path};
}

std::string filter_chain_file_text(const nlohmann::json& chain) { return chain.dump(4) + "\n"; }

namespace ui {

// Draws nothing until OpenPopup was called with the same id at the same level of ImGui's ID stack,
// so it can be called on every frame. EndPopup stays inside the branch because it may only follow
// a begin that returned true.
void draw_warning_modal(const char* id, const std::string& text) {
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Spacing();
    ImGui::TextUnformatted(text.c_str());
    ImGui::Spacing();
    if (ImGui::Button("OK", button_size_40)) {
      ImGui::CloseCurrentPopup();
    }
    ImGui::Spacing();
    ImGui::EndPopup();
  }
}

} // namespace ui

// ---- "Load From File"

LoadFiltersPopUp::LoadFiltersPopUp(std::shared_ptr<UIEvent<nlohmann::json>> result, FilterFileServices services)
    : IPopUp("Load From File", true), result_(std::move(result)), services_(std::move(services)) {}

ui::FileSelectCreateInfo LoadFiltersPopUp::choose_request() const {
  ui::FileSelectCreateInfo request;
  request.title = "Choose Filters File";
  request.is_file = true;
  request.default_folder = default_folder(services_);
  request.filters = {".json"};
  request.file_type = 4;
  return request;
}

void LoadFiltersPopUp::path_chosen(std::string_view path) { fill_text(path_, path); }

// The first failing test decides the warning. Clearing message_ first means that it holds text
// only after a failed file check, the one case here whose wording varies.
const char* LoadFiltersPopUp::check_load() {
  message_.clear();
  const std::string path = path_text();
  if (path.empty()) {
    return filename_empty_warning;
  }
  const FileCheck check = check_regular_file(path);
  if (!check.ok) {
    message_ = check.message;
    return file_verification_warning;
  }
  return nullptr;
}

// The parsed value is moved into the result event; without an event it is dropped and the call
// still counts as a success. The parser's complaint goes to the log, while the returned text is
// kept short for the user.
std::string LoadFiltersPopUp::read_file() {
  const std::string path = path_text();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return fmt::format("{} cannot be opened", path);
  }
  std::string error;
  std::optional<nlohmann::json> value = read_first_json_value(in, error);
  if (!value) {
    utils::get_logger()->error("Video Filters File {} is not JSON: {}", path, error);
    return fmt::format("{} is not a filter-chain file", path);
  }
  if (result_) {
    result_->complete(std::move(*value));
  }
  return {};
}

void LoadFiltersPopUp::exec_code() {
  // The button comes first in the condition, so it is drawn even when there is no select_file
  // service. The callback captures this and therefore depends on the relay discarding answers that
  // arrive after the pop-up closed.
  if (ImGui::Button("Choose File", ui::button_size_130) && services_.select_file) {
    services_.select_file(choose_request(), reply_address().relay<ui::FileRetInfo>(
                                                [this](ui::FileRetInfo info) { path_chosen(info.path); }));
  }
  ImGui::Spacing();
  ImGui::InputText(" File To Load", path_.data(), path_.size());
  ImGui::Spacing();
  if (ImGui::Button("Load", ui::button_size_80)) {
    warning_ = check_load();
    if (warning_ == nullptr) {
      close();
      const std::string failure = read_file();
      if (!failure.empty()) {
        show_error(popup_context(), failure + ". Nothing loaded.");
      }
      return;
    }
    // This only marks the warning as open. The modal calls at the end of the function draw it, so
    // they must be reached on this frame and on later ones.
    ImGui::OpenPopup(warning_);
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ui::button_size_80)) {
    close();
    return;
  }
  ui::draw_warning_modal(filename_empty_warning, "Video Filters File not given. Nothing loaded.");
  // The text is built anew on each frame while the warning is open, which is why the reason is
  // kept in a member and not in a local of the Load branch.
  ui::draw_warning_modal(file_verification_warning, message_ + ". Nothing loaded.");
}

// ---- "Export File"

SaveFiltersPopUp::SaveFiltersPopUp(nlohmann::json chain, FilterFileServices services)
    : IPopUp("Export File", true), chain_(std::move(chain)), services_(std::move(services)) {
  fill_text(file_name_, "video_filters.json");
}

ui::FileSelectCreateInfo SaveFiltersPopUp::choose_request() const {
  ui::FileSelectCreateInfo request;
  request.title = "Destination Directory";
  request.is_file = false;
  request.default_folder = default_folder(services_);
  request.file_type = 6;
  return request;
}

void SaveFiltersPopUp::folder_chosen(std::string_view folder) { fill_text(folder_, folder); }

// Folder tests run before name tests, so with both fields empty the user hears about the folder
// first. The write-access test needs a folder that is not empty.
const char* SaveFiltersPopUp::check_save() {
  message_.clear();
  const std::string folder = folder_text();
  if (folder.empty()) {
    return save_folder_empty_warning;
  }
  if (!has_write_access(folder)) {
    return no_write_permission_warning;
  }
  const std::string name = file_name_text();
  if (name.empty()) {
    return file_name_empty_warning;
  }
  const FileCheck check = validate_file_name(name, {".json"});
  if (!check.ok) {
    message_ = check.message;
    return file_name_verification_warning;
  }
  return nullptr;
}

std::string SaveFiltersPopUp::target_path() const { return ui::path_join(folder_text(), file_name_text()); }

// Replaces an existing file without asking; the question is put by exec_code, which writes through
// write_and_report instead.
FileWriteResult SaveFiltersPopUp::write_file() const { return write_chain_file(target_path(), chain_); }

void SaveFiltersPopUp::exec_code() {
  if (ImGui::Button("Choose Location", ui::button_size_160) && services_.select_file) {
    services_.select_file(choose_request(), reply_address().relay<ui::FileRetInfo>(
                                                [this](ui::FileRetInfo info) { folder_chosen(info.path); }));
  }
  ImGui::Spacing();
  ImGui::InputText(" Save in Folder", folder_.data(), folder_.size());
  ImGui::Spacing();
  ImGui::InputText(" File Name", file_name_.data(), file_name_.size());
  ImGui::Spacing();
  ImGui::Spacing();
  if (ImGui::Button("Save", ui::button_size_60)) {
    warning_ = check_save();
    if (warning_ == nullptr) {
      close();
      const std::string path = target_path();
      PopupContext* popups = popup_context();
      if (std::filesystem::exists(path)) {
        // An earlier export is only replaced when the user says so.
        NotificationInfo ask{"Replace File", fmt::format("{} exists already. Replace it?", path), "Yes", "No"};
        // Without a context nobody can be asked, and the existing file is left as it is.
        if (popups != nullptr) {
          // The answer comes after this pop-up has closed, so the callback owns copies of the path
          // and chain and does not use this. The context is a plain pointer and has to outlive the
          // question.
          popups->push(std::make_unique<NotificationBox>(std::move(ask), [popups, path, chain = chain_](bool yes) {
            if (yes) {
              write_and_report(popups, path, chain);
            }
          }));
        }
      } else {
        write_and_report(popups, path, chain_);
      }
      return;
    }
    ImGui::OpenPopup(warning_);
  }
  ImGui::SameLine();
  if (ImGui::Button("Close", ui::button_size_60)) {
    close();
    return;
  }
  ui::draw_warning_modal(save_folder_empty_warning, "Folder for saving not given. Filters Not Saved.");
  ui::draw_warning_modal(no_write_permission_warning,
                         "Given Save Folder does not have write permissiom. Filters Not Saved");
  ui::draw_warning_modal(file_name_empty_warning, "Filename cannot be empty. Filters Not Saved.");
  ui::draw_warning_modal(file_name_verification_warning, message_ + ". Filters Not Saved.");
}

} // namespace ostrel::kelvo
