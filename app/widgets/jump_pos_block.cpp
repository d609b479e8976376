/*
 * Draws the list of camera points and turns a press of "Go" or a remote command into a glide,
 * which it places in the interpolator slot it shares by reference with its owner. The dialogs are
 * redrawn each frame from the block's fixed text buffers; choosers fill those buffers later,
 * through the mailbox. Pressing "Load" or "Save" first runs a check that names a warning pop-up,
 * and only a passed check reaches the file. File errors are caught at the button handlers and
 * reported, so they do not escape into a half-drawn ImGui frame.
 */
#include "app/widgets/jump_pos_block.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui/notification_popups.h"
#include "app/ui/path_join.h"
#include "app/ui/popup.h"
#include "app/ui/ui_constants.h"
#include "backend/device/input_codes.h"
#include "base/file_checks.h"
#include "base/logger.h"
#include "engine/game_object.h"
#include "engine/translation_component.h"
#include "frames/media_interfaces.h"

namespace ostrel::kelvo::cam_wid {
namespace {

// Cuts to N - 1 bytes to leave room for the terminator: a 120-byte text given to the 100-byte file
// name buffer keeps its first 99. The memcpy puts no terminator of its own, and ImGui reads these
// buffers as C strings.
template <std::size_t N> void copy_cut(std::array<char, N>& buffer, std::string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(buffer.data(), text.data(), n);
  buffer[n] = '\0';
}

// A warning inside a dialog: its text drawn plainly, and "OK" to close it.
void warning_modal(const char* id, const std::string& text) {
  // Draws nothing until OpenPopup has been called with the same id, so `id` must match, letter for
  // letter, a name that load_warning or save_warning returns.
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Spacing();
    // Unformatted because the text can carry a file check's message, in which a percent sign must
    // not act as a format code.
    ImGui::TextUnformatted(text.c_str());
    ImGui::Spacing();
    if (ImGui::Button("OK", ui::button_size_40)) {
      ImGui::CloseCurrentPopup();
    }
    ImGui::Spacing();
    ImGui::EndPopup();
  }
}

// Logs `message` and shows it as an error pop-up when there is a queue.
void report(PopupContext* popups, const std::string& message) {
  // The message goes in as an argument, not as the format string, so braces in a path or a
  // parser's message are printed as they are.
  utils::get_logger()->error("{}", message);
  if (popups != nullptr) {
    popups->push(std_popups::make_info_popup(message, 2));
  }
}

// A free function over its arguments, so the "Replace File" answer can call it without the block.
// The write throws on failure, so the log line appears only after a finished write.
void write_points(const std::filesystem::path& path, const CamPoints& points) {
  write_camera_points_file(path, points);
  utils::get_logger()->info("Camera Position saved to file {}", path.string());
}

} // namespace

// [SECTION] Slide duration

void SlideDuration::choose(std::int64_t ms) {
  // Held in microseconds, the unit the glide is built with: 750 ms becomes 750,000.
  duration_us_ = ms * 1000;
  custom_ = false;
}

void SlideDuration::type_custom(std::int64_t ms) {
  // Zero or less is ignored and the last good duration stays, so a glide is not given an empty or
  // negative length from here.
  if (ms > 0) {
    duration_us_ = ms * 1000;
  }
}

std::string SlideDuration::preview() const {
  return custom_ ? std::string("Custom") : fmt::format("{}ms", duration_us_ / 1000);
}

void SlideDuration::draw() {
  const std::string shown = preview();
  // The combo's preview is the text made before the list is drawn, so a new choice shows in it
  // from the next frame.
  if (ImGui::BeginCombo(ui::field_label("Slide Duration", 6.0F * ImGui::GetFontSize()).c_str(), shown.c_str())) {
    for (const std::int64_t ms : offered_ms) {
      if (ImGui::Selectable(fmt::format("{}ms", ms).c_str(), false)) {
        choose(ms);
      }
    }
    if (ImGui::Selectable("Custom", false)) {
      // Only the mode changes; the duration stays, so the custom field opens on the value last
      // chosen.
      choose_custom();
    }
    ImGui::EndCombo();
  }
  if (custom_) {
    // Rebuilt from the stored duration each frame, so a refused entry does not last: type 0 while
    // 1500 is held and the field returns to 1500.
    int ms = static_cast<int>(duration_us_ / 1000);
    if (ImGui::InputInt(ui::field_label("Custom Duration (ms)", 6.0F * ImGui::GetFontSize()).c_str(), &ms, 1, 100)) {
      type_custom(ms);
    }
  }
}

// [SECTION] Camera transforms

CamTransform camera_transform(const engine::IGameObject& camera) {
  const auto* transform = camera.find_component<engine::TranslationComponent>();
  if (transform == nullptr) {
    return {};
  }
  return {transform->translate, transform->rotate, transform->scale};
}

void set_camera_transform(engine::IGameObject& camera, const CamTransform& value) {
  // The three values are overwritten in place, so the component object and whatever else it holds
  // stay as they are.
  if (auto* transform = camera.find_component<engine::TranslationComponent>()) {
    transform->translate = value.translate;
    transform->rotate = value.rotate;
    transform->scale = value.scale;
  }
}

// [SECTION] Points and glides

JumpPosBlock::JumpPosBlock(std::unique_ptr<Interpolator>& interpolator) : interpolator_(interpolator) {}

void JumpPosBlock::set_popup_context(PopupContext* context) {
  // A repeated call with the same context must not open a new token, since answers still under way
  // are addressed to the present one.
  if (context == popup_context_) {
    return;
  }
  popup_context_ = context;
  // Without a context the token is an empty one, and the assignment gives up the token held
  // before.
  mail_token_ = context ? context->mailbox().open() : UIMailbox::Token();
}

void JumpPosBlock::add_point(std::string name, const CamTransform& transform) {
  CamPoint point;
  // Assigning through the base fills translate, rotate and scale in one step and leaves the name
  // to be set next. Empty and repeated names are accepted, as rows are told apart by position.
  static_cast<CamTransform&>(point) = transform;
  point.name = std::move(name);
  points_.push_back(std::move(point));
}

void JumpPosBlock::start_jump(const CamTransform& target) {
  if (!camera_) {
    return;
  }
  const auto& styles = slide_styles();
  auto style = styles.begin();
  // set_slide_style takes any index, so it is limited here to the last style: with four styles, 9
  // picks the one at position 3.
  std::advance(style, std::min<std::size_t>(slide_style_, styles.size() - 1));
  // The start is the camera's transform at this moment, so a jump during a running glide leaves
  // from where the camera has got to. The assignment destroys the earlier glide.
  interpolator_ =
      std::make_unique<Interpolator>(style->second(), camera_transform(*camera_), target, duration_.duration_us());
}

void JumpPosBlock::remote_jump(const std::weak_ptr<m_inter::IMediaSource>& slide_target, std::int32_t index) {
  // Without a camera the slide keys are dropped too, not only the jumps to points.
  if (!camera_) {
    return;
  }
  // The unsigned cast turns a negative index into a huge one: -1 becomes 4294967295, which is
  // neither a slide key nor the position of a point.
  const auto position = static_cast<std::uint32_t>(index);
  if (position < 2) {
    slide_key(slide_target, position == 1);
  }
  // Index 2 is the first point. After a slide key the subtraction wraps, 0 giving 4294967294 and 1
  // giving 4294967295, so the size test below also ends that case.
  const std::uint32_t k = position - 2U;
  if (k < points_.size()) {
    start_jump(points_[k]);
  }
}

void JumpPosBlock::slide_key(const std::weak_ptr<m_inter::IMediaSource>& slide_target, bool next) {
  // The lock keeps the source alive while the key is sent. A live source without input ends the
  // matter here; the key sender is tried only once the source is gone.
  if (auto target = slide_target.lock()) {
    if (auto input = target->get_input(); input && *input != nullptr) {
      (*input)->key_input(static_cast<int>(next ? input::Key_code::Right : input::Key_code::Left));
    }
  } else if (send_key_) {
    send_key_(next ? vk_right : vk_left);
  }
}

void JumpPosBlock::draw() {
  const auto& styles = slide_styles();
  auto current = styles.begin();
  // The same limit as in start_jump, so the style shown is the one a glide will use.
  std::advance(current, std::min<std::size_t>(slide_style_, styles.size() - 1));
  if (ImGui::BeginCombo(ui::field_label("Slide Style", 6.0F * ImGui::GetFontSize()).c_str(), current->first.c_str())) {
    std::uint32_t index = 0;
    for (const auto& style : styles) {
      const bool selected = index == slide_style_;
      if (ImGui::Selectable(style.first.c_str(), selected)) {
        slide_style_ = index;
      }
      if (selected) {
        // Opens the list with the keyboard focus, and the scroll, at the style in use.
        ImGui::SetItemDefaultFocus();
      }
      ++index;
    }
    ImGui::EndCombo();
  }
  duration_.draw();
  ImGui::Spacing();
  // Comes before the rows, so points loaded in this frame are listed in the same frame.
  load_data_from_file();
  ImGui::Spacing();
  ImGui::InputText(ui::field_label("Position Name", 6.0F * ImGui::GetFontSize()).c_str(), point_name_.data(),
                   point_name_.size());
  // The button is drawn without a camera as well, but a press then adds nothing and the typed name
  // stays.
  if (ImGui::Button("Add Current Point", ui::button_size_160) && camera_) {
    add_point(point_name_.data(), camera_transform(*camera_));
    point_name_.fill('\0');
  }
  ImGui::Spacing();
  ImGui::Spacing();
  // Noted here and erased after the loop, because erasing inside it would shift the later points
  // under the running index.
  std::optional<std::size_t> removed;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    // Each row has the same "Go" and "Del" labels; the pushed index gives them separate ImGui ids,
    // without which the presses of different rows would clash.
    ImGui::PushID(static_cast<int>(i));
    // Compared as signed numbers, so the starting value -1 matches no row.
    const bool lit = static_cast<std::int64_t>(i) == highlighted_;
    ImGui::PushStyleColor(ImGuiCol_Button,
                          lit ? ImVec4(0.02F, 0.402F, 0.97F, 1.0F) : ImVec4(0.14F, 0.17F, 0.38F, 0.84F));
    if (ImGui::Button("Go", ui::button_size_40)) {
      highlighted_ = static_cast<std::int8_t>(i);
      start_jump(points_[i]);
    }
    // Popped before "Del", so the highlight colours only the "Go" button. Pushes and pops must
    // balance within each row.
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextUnformatted(points_[i].name.c_str());
    ImGui::SameLine();
    ImGui::SetCursorPosX(170.0F);
    if (ImGui::Button("Del", ui::button_size_40) && !removed) {
      removed = i;
    }
    ImGui::PopID();
  }
  if (removed && *removed < points_.size()) {
    points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(*removed));
  }
  // The save dialog is drawn only inside this branch, so an empty list offers no way to save.
  if (!points_.empty()) {
    ImGui::Spacing();
    if (ImGui::Button("Clear All", ui::button_size_130)) {
      clear_points();
    }
    ImGui::Spacing();
    save_camera_positions();
    ImGui::SameLine();
    if (ImGui::Button("Save To Workspace", ui::button_size_160)) {
      save_to_workspace();
    }
  }
}

// [SECTION] Camera-points file

void JumpPosBlock::read_camera_points(const std::filesystem::path& path) {
  // Read whole before replacing: a bad file leaves the current points as they are.
  points_ = read_camera_points_file(path);
  utils::get_logger()->debug("Data read from {} finished", path.string());
}

void JumpPosBlock::write_camera_points(const std::filesystem::path& path) const { write_points(path, points_); }

void JumpPosBlock::save_to_folder() { write_camera_points(save_target()); }

std::filesystem::path JumpPosBlock::save_target() const {
  // press_save checks the folder through the same expand_home, so the folder tested is the folder
  // written to.
  return ui::path_join(expand_home(save_folder_.data()), file_name_.data());
}

void JumpPosBlock::save_to_workspace() {
  if (!app_service_) {
    return;
  }
  // With no workspace folder there is nowhere to write and the press does nothing. An earlier file
  // of this name is replaced without a question, unlike in press_save.
  if (auto folder = app_service_->get_workspace_paths()) {
    try {
      write_camera_points(ui::path_join(folder->string(), camera_points_file_name));
    } catch (const std::exception& e) {
      report_error(e.what());
    }
  }
}

void JumpPosBlock::report_error(const std::string& message) const { report(popup_context_, message); }

std::filesystem::path JumpPosBlock::dialog_folder() const {
  if (!app_service_) {
    return {};
  }
  // The workspace folder comes first and the service's default folder stands in for it; without a
  // service the path is empty.
  if (auto folder = app_service_->get_workspace_paths()) {
    return *folder;
  }
  return app_service_->get_default_dir();
}

void JumpPosBlock::set_save_folder(std::string_view text) { copy_cut(save_folder_, text); }
void JumpPosBlock::set_file_name(std::string_view text) { copy_cut(file_name_, text); }
void JumpPosBlock::set_load_path(std::string_view text) { copy_cut(load_path_, text); }

void JumpPosBlock::run_box_over() {
  // A box the chooser's request brought (none installed) shows over this pop-up, not in its place.
  if (popup_context_ != nullptr) {
    popup_context_->run_over();
  }
}

void JumpPosBlock::choose_file() {
  if (!app_service_) {
    return;
  }
  ui::FileSelectCreateInfo request{"Choose Camera Positions File", true, dialog_folder(), {".json"}, 4};
  // The answer is not waited for: the dialog goes on drawing, and the path field changes when the
  // mailbox delivers the chosen path.
  app_service_->select_file(request, mail_token_.address().relay<ui::FileRetInfo>(
                                         [this](ui::FileRetInfo answer) { set_load_path(answer.path); }));
}

void JumpPosBlock::choose_folder() {
  if (!app_service_) {
    return;
  }
  ui::FileSelectCreateInfo request{"Save Destination Directory", false, dialog_folder(), {}, 6};
  app_service_->select_file(request, mail_token_.address().relay<ui::FileRetInfo>([this](ui::FileRetInfo answer) {
    std::string folder = std::move(answer.path);
    // Done before the text is stored, so the folder field shows the ending backslash as well.
    ensure_trailing_backslash(folder);
    set_save_folder(folder);
  }));
}

std::optional<std::string> JumpPosBlock::load_warning(const std::string& path) {
  // Cleared first, so a message from an earlier press cannot appear under a later warning. The
  // returned text doubles as the id of the pop-up that load_data_from_file draws.
  last_error_.clear();
  if (path.empty()) {
    return "Filename Empty Warning";
  }
  const FileCheck check = check_regular_file(path);
  if (!check.ok) {
    last_error_ = check.message;
    return "File Verification Warning";
  }
  return std::nullopt;
}

std::optional<std::string> JumpPosBlock::save_warning(const std::string& folder, const std::string& file_name) {
  // The checks run in order and the first failure wins: an empty folder together with an empty
  // name gives only the folder warning. Of these checks, only the file name's own check leaves a
  // message for the pop-up to show.
  last_error_.clear();
  if (folder.empty()) {
    return "Save Path Empty Warning";
  }
  if (!has_write_access(folder)) {
    return "No Write Permission Warning";
  }
  if (file_name.empty()) {
    return "Filename Empty Warning";
  }
  const FileCheck check = validate_file_name(file_name, {".json"});
  if (!check.ok) {
    last_error_ = check.message;
    return "Filename Verification Warning";
  }
  return std::nullopt;
}

bool JumpPosBlock::press_load() {
  const std::string path = expand_home(load_path_.data());
  if (auto warning = load_warning(path)) {
    // Must run inside the "Load Camera Points" window, as ImGui ties a pop-up's id to the window
    // that opens it. The save dialog can therefore use "Filename Empty Warning" with its own
    // wording.
    ImGui::OpenPopup(warning->c_str());
    return false;
  }
  try {
    read_camera_points(path);
  } catch (const std::exception& e) {
    // A file that passes the check can still fail to read or parse. The dialog then closes, and
    // the error pop-up tells why the points did not change.
    report_error(fmt::format("Camera points not loaded from {}: {}", path, e.what()));
  }
  return true;
}

bool JumpPosBlock::press_save() {
  if (auto warning = save_warning(expand_home(save_folder_.data()), file_name_.data())) {
    ImGui::OpenPopup(warning->c_str());
    return false;
  }
  const std::filesystem::path target = save_target();
  std::error_code ec;
  // The error-code form does not throw; if the test itself fails it answers false, and the direct
  // write below reports its own error.
  if (popup_context_ != nullptr && std::filesystem::exists(target, ec)) {
    // An earlier file is only replaced when the user says so; the points are saved as they are now.
    NotificationInfo ask{"Replace File", fmt::format("{} exists already. Replace it?", target.string()), "Yes", "No"};
    // The callback holds copies of the path and the points and not the block itself, so edits made
    // before the answer do not alter what is saved.
    popup_context_->push(std::make_unique<NotificationBox>(
        std::move(ask), [popups = popup_context_, target, points = points_](bool yes) {
          if (!yes) {
            return;
          }
          // Caught inside the callback, because press_save has long returned when the answer
          // comes.
          try {
            write_points(target, points);
          } catch (const std::exception& e) {
            report(popups, e.what());
          }
        }));
    // The dialog closes with the question still open; a "No" then leaves the file untouched and
    // the dialog shut.
    return true;
  }
  try {
    save_to_folder();
  } catch (const std::exception& e) {
    report_error(e.what());
  }
  return true;
}

void JumpPosBlock::load_data_from_file() {
  if (ImGui::Button("Load from file", ui::button_size_130)) {
    ImGui::OpenPopup("Load Camera Points");
  }
  // Called every frame with the id given to OpenPopup above. It returns false while the dialog is
  // closed, and EndPopup must then not be called.
  if (!ImGui::BeginPopupModal("Load Camera Points", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    return;
  }
  if (ImGui::Button("Choose File", ui::button_size_130)) {
    choose_file();
  }
  ImGui::Spacing();
  ImGui::InputText(ui::field_label(" File To Load", 6.0F * ImGui::GetFontSize()).c_str(), load_path_.data(),
                   load_path_.size());
  ImGui::Spacing();
  // press_load runs only on a click; when it returns false the dialog stays open beneath its
  // warning.
  if (ImGui::Button("Load", ui::button_size_80) && press_load()) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ui::button_size_80)) {
    ImGui::CloseCurrentPopup();
  }
  // Drawn between the dialog's begin and end, so the ids match those opened in press_load and the
  // warnings stack over the dialog.
  warning_modal("Filename Empty Warning", "Camera Position File not given. Nothing loaded.");
  warning_modal("File Verification Warning", last_error_ + ". Nothing loaded.");
  run_box_over();
  ImGui::EndPopup();
}

void JumpPosBlock::save_camera_positions() {
  ImGui::Spacing();
  ImGui::Spacing();
  if (ImGui::Button("Save To File", ui::button_size_130)) {
    ImGui::OpenPopup("SaveCamPosition");
  }
  if (!ImGui::BeginPopupModal("SaveCamPosition", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    return;
  }
  if (ImGui::Button("Choose Location", ui::button_size_130)) {
    choose_folder();
  }
  ImGui::Spacing();
  ImGui::InputText(ui::field_label(" Save in Folder", 6.0F * ImGui::GetFontSize()).c_str(), save_folder_.data(),
                   save_folder_.size());
  ImGui::Spacing();
  ImGui::InputText(ui::field_label(" File Name", 6.0F * ImGui::GetFontSize()).c_str(), file_name_.data(),
                   file_name_.size());
  ImGui::Spacing();
  ImGui::Spacing();
  // As with "Load", a refused input keeps the dialog open with its texts, ready to be corrected.
  if (ImGui::Button("Save", ui::button_size_60) && press_save()) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Close", ui::button_size_60)) {
    ImGui::CloseCurrentPopup();
  }
  // These four ids are the four names save_warning can return; a new check there needs its pop-up
  // here, or the press would seem to do nothing.
  warning_modal("Save Path Empty Warning", "Save Path cannot be empty. File Not Saved");
  warning_modal("No Write Permission Warning", "Save Path does not have Write permission. File Not Saved");
  warning_modal("Filename Empty Warning", "Filename cannot be empty. File Not Saved");
  warning_modal("Filename Verification Warning", last_error_ + ". File Not Saved");
  run_box_over();
  ImGui::EndPopup();
}

} // namespace ostrel::kelvo::cam_wid
