/*
 * Draws a folder field with its buttons and keeps it in step with the stored default folder. A
 * path reaches folder_chosen in two ways: typed and entered, once folder_typed has found it to be
 * a folder, or as the file dialog's answer. There it is stored, kept in folder_ and shown again.
 * Neither way opens a message itself: each leaves a flag that exec_code turns into an ImGui popup.
 * An empty function in the services makes its step do nothing.
 */
#include "app/ui/configurations_popup.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <imgui.h>

#include "app/ui/popup_widgets.h"
#include "app/ui/ui_constants.h"

namespace ostrel::kelvo {
namespace {

constexpr const char* saved_notice_id = "Save OK";
constexpr const char* not_a_folder_warning = "Folder Warning";

// Cut to the buffer less one, and never inside a UTF-8 character.
void fill_buffer(std::array<char, ConfigurationsPopup::folder_buffer_size>& buffer, const std::string& text) {
  // With a three-byte character at bytes 298 to 300 of a longer text, n starts at 299, meets a
  // continuation byte and steps back to 298. The whole character is dropped and the terminator
  // goes there.
  std::size_t n = std::min(text.size(), buffer.size() - 1);
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
      --n;
  std::memcpy(buffer.data(), text.data(), n);
  buffer[n] = '\0';
}

} // namespace

ConfigurationsPopup::ConfigurationsPopup(ConfigurationsServices services)
    : IPopUp("Configurations", true), services_(std::move(services)) {}

std::string ConfigurationsPopup::folder_text() const { return folder_buffer_.data(); }

// Starts from folder_, not from the field, so half-typed text has no effect. The start folder
// stays unset while folder_ is empty, as it is before the first exec_code.
ui::FileSelectCreateInfo ConfigurationsPopup::change_request() const {
  ui::FileSelectCreateInfo request;
  request.title = "Choost Directory";
  request.is_file = false;
  if (!folder_.empty())
    request.default_folder = std::filesystem::path(folder_);
  request.file_type = 6;
  return request;
}

void ConfigurationsPopup::exec_code() {
  if (!set_up_) {
    set_up_ = true;
    // Paths here already use "/"; the generic form keeps a name that holds a backslash as it is.
    if (services_.get_default_path)
      folder_ = services_.get_default_path().generic_string();
    fill_buffer(folder_buffer_, folder_);
  }
  ImGui::PushItemWidth(500.0F);
  // A folder typed and entered is taken once it is one.
  if (ImGui::InputText(" Default Folder", folder_buffer_.data(), folder_buffer_.size(),
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    folder_typed();
  }
  ImGui::PopItemWidth();
  ImGui::Spacing();
  if (ImGui::Button("Change Default", ui::button_size_130) && services_.select_file) {
    services_.select_file(change_request(), reply_address().relay<ui::FileRetInfo>(
                                                [this](ui::FileRetInfo info) { folder_chosen(info.path); }));
  }
  ImGui::SameLine();
  if (ImGui::Button("Close", ui::button_size_60)) {
    close();
    return;
  }

  // OpenPopup derives its ID from the current ImGui window, so it must run here, beside the modals
  // of the same names. The flags carry the wish over from code that may run outside this window.
  if (saved_notice_) {
    saved_notice_ = false;
    ImGui::OpenPopup(saved_notice_id);
  }
  if (typed_refused_) {
    typed_refused_ = false;
    ImGui::OpenPopup(not_a_folder_warning);
  }
  ui::warning_modal(not_a_folder_warning, refused_text_ + " is no folder. Default Path not changed");
  if (ImGui::BeginPopupModal(saved_notice_id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Spacing();
    ImGui::TextUnformatted("Default Path Saved");
    ImGui::Spacing();
    if (ImGui::Button("OK", ui::button_size_40))
      ImGui::CloseCurrentPopup();
    ImGui::Spacing();
    ImGui::EndPopup();
  }
}

// The field is copied first, because a refusal overwrites it with folder_. The error_code overload
// makes a missing or unreadable path come back as false instead of throwing; an empty field is
// refused the same way.
void ConfigurationsPopup::folder_typed() {
  const std::string typed = folder_text();
  std::error_code ec;
  if (!std::filesystem::is_directory(typed, ec)) {
    refused_text_ = typed;
    typed_refused_ = true;
    fill_buffer(folder_buffer_, folder_);
    return;
  }
  folder_chosen(typed);
}

void ConfigurationsPopup::folder_chosen(const std::string& folder) {
  if (services_.set_default_dir)
    services_.set_default_dir(std::filesystem::path(folder));
  folder_ = folder;
  fill_buffer(folder_buffer_, folder_);
  saved_notice_ = true;
}

ConfigurationsServices configurations_services(IAppService& service) {
  return {[&service] { return service.get_default_dir(); },
          [&service](const std::filesystem::path& folder) { service.set_default_dir(folder); },
          [&service](const ui::FileSelectCreateInfo& request, std::function<void(ui::FileRetInfo &&)> on_chosen) {
            service.select_file(request, on_chosen);
          }};
}

void push_configurations_popup(PopupContext& popups, ConfigurationsServices services) {
  popups.push(std::make_unique<ConfigurationsPopup>(std::move(services)));
}

} // namespace ostrel::kelvo
