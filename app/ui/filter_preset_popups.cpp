/*
 * Saves the filter chains of a set of scene objects as one named preset and puts them back by
 * object name. Saving walks the objects, turns the first video source of each into a chain tagged
 * with "Name", and writes the array through write_text_file. Loading reads the picked file and
 * gives each element to apply_element, which finds the object and calls apply_filter_chain. Both
 * directions need a filter creator, set on the pop-up before it is used. Failures travel as text,
 * where an empty string means success, and are shown after the pop-up closed.
 */
#include "app/ui/filter_preset_popups.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/ui/filter_chain.h"
#include "app/ui/notification_popups.h"
#include "app/ui/path_join.h"
#include "app/ui/ui_constants.h"
#include "base/logger.h"
#include "engine/video_player_component.h"

namespace ostrel::kelvo {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* preset_name_warning = "Preset Name Warning";

// Empty text means that nothing went wrong, so callers can pass a result straight in without
// testing it.
void show_error(PopupContext* popups, const std::string& text) {
  if (popups != nullptr && !text.empty()) {
    popups->push(std_popups::make_info_popup(text, 2));
  }
}

// A free function taking all it needs as arguments, so the replace question can run it after the
// pop-up closed. The base folder must exist already; just the preset folder below it is created.
// Chains are collected before anything on disk changes.
FileWriteResult write_preset(const VideoObjects& objects, const std::string& base_folder, const std::string& name,
                             vid::IFltCreator* creator) {
  std::error_code ec;
  if (!fs::is_directory(base_folder, ec)) {
    utils::get_logger()->error("No Directory at {}", base_folder);
    return {false, fmt::format("No Directory at {}", base_folder)};
  }
  if (creator == nullptr) {
    utils::get_logger()->warn("Flt Handle Not Set");
    return {false, "Flt Handle Not Set"};
  }
  // Starting from an explicit array makes a scene without video sources save as "[]". A default
  // json value would be written as "null", which load_selected refuses.
  json preset = json::array();
  for (const auto& object : objects) {
    media::IVideoSource* source = object ? video_source_of(*object) : nullptr;
    if (source == nullptr) {
      continue;
    }
    json chain = filter_chain_to_json(*source, *creator);
    // The name is added to the chain object itself, beside "ID" and "filters", so that on loading
    // the whole element can be passed to apply_filter_chain as a chain.
    chain["Name"] = object->name();
    preset.push_back(std::move(chain));
  }
  const std::string folder = preset_folder(base_folder);
  // A folder that exists already is no error here, so ec is set only when the folder is really
  // unavailable.
  fs::create_directory(folder, ec);
  if (ec) {
    utils::get_logger()->error("Cannot Create Directory {}", folder);
    return {false, fmt::format("Cannot Create Directory {}", folder)};
  }
  const std::string path = SavePresetUI::preset_path(base_folder, name);
  FileWriteResult written = write_text_file(path, preset.dump());
  if (written.ok) {
    utils::get_logger()->info("Preset Saved in Location {}", path);
  } else {
    utils::get_logger()->error("Preset Not Saved: {}", written.message);
  }
  return written;
}

// Applies one preset element; adds what went wrong to `problems`.
void apply_element(const json& element, const VideoObjects& objects, vid::IFltCreator& creator,
                   std::vector<std::string>& problems) {
  // For a value that is no object the iterator is just a placeholder; the test below checks
  // is_object first and so does not look through it.
  const auto name = element.is_object() ? element.find("Name") : element.end();
  if (!element.is_object() || name == element.end() || !name->is_string()) {
    utils::get_logger()->error("Preset element without a name skipped");
    problems.emplace_back("a preset element names no object");
    return;
  }
  const std::string& target = name->get_ref<const std::string&>();
  // The first object with the name takes the element and the search ends, so names have to be
  // unique for each chain to return to its own object. A name that matches no object, or an object
  // without a video source, adds no problem.
  for (const auto& object : objects) {
    if (object && object->name() == target) {
      if (media::IVideoSource* source = video_source_of(*object)) {
        const ChainApplyResult result = apply_filter_chain(element, *source, creator);
        for (const std::string& problem : result.problems) {
          problems.push_back(target + ": " + problem);
        }
      }
      return;
    }
  }
}

} // namespace

// The source count is tested before index 0 is asked for. The result is a borrowed pointer; the
// callers here use it at once and do not keep it.
media::IVideoSource* video_source_of(const engine::IGameObject& object) {
  const auto* component = object.find_component<engine::VideoPlayerComponent>();
  if (component == nullptr || component->get_video_player() == nullptr) {
    return nullptr;
  }
  const std::shared_ptr<media::IMediaPlayer> player = component->get_media_player();
  if (!player || player->video_source_count() <= 0) {
    return nullptr;
  }
  return player->get_video_source(0);
}

std::string preset_folder(std::string_view base_folder) { return ui::path_join(base_folder, preset_folder_name); }

// ---- "Load Presets"

LoadPresetUI::LoadPresetUI(VideoObjects objects, std::string base_folder)
    : IPopUp("Load Presets", true), objects_(std::move(objects)), base_folder_(std::move(base_folder)) {
  list_presets();
}

// Appends to presets_ without clearing it; the constructor makes the one call. Entries stay in the
// order the directory iterator gives, which is unspecified.
void LoadPresetUI::list_presets() {
  const std::string folder = preset_folder(base_folder_);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    utils::get_logger()->error("No Directory at {}", folder);
    return;
  }
  // The error_code forms keep a file-system error from throwing; the loop then ends and the
  // entries found so far remain listed.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    presets_.push_back(it->path().generic_string());
  }
}

// Only the last extension goes: "filter_presets/look.v2.json" is listed as "look.v2".
std::string LoadPresetUI::preset_label(const std::string& path) { return fs::path(path).stem().string(); }

std::string LoadPresetUI::load_selected() {
  // With three presets, indexes 0 to 2 pass while -1 and 3 are refused. With an empty list even
  // the initial index 0 is refused.
  if (selected_ < 0 || static_cast<std::size_t>(selected_) >= presets_.size()) {
    return "No preset selected";
  }
  if (!creator_) {
    utils::get_logger()->warn("Flt Handle Not Set");
    return "Flt Handle Not Set";
  }
  const std::string& path = presets_[static_cast<std::size_t>(selected_)];
  std::error_code ec;
  std::ifstream in(path, std::ios::binary);
  // The list also holds folders, and on some platforms a stream opens on a folder without
  // complaint, so the file type is tested as well.
  if (!fs::is_regular_file(path, ec) || !in) {
    utils::get_logger()->error("Preset {} cannot be read", path);
    return fmt::format("Preset {} cannot be read. Nothing loaded.", preset_label(path));
  }
  std::string error;
  const std::optional<json> read = read_first_json_value(in, error);
  if (!read) {
    utils::get_logger()->error("Preset {} is not JSON: {}", path, error);
    return fmt::format("Preset {} is not a preset file. Nothing loaded.", preset_label(path));
  }
  const json& preset = *read;
  // A null value has no elements, so without this test it would pass through the loop and count as
  // a full success. For an object the loop visits the member values, not the keys.
  if (!preset.is_array() && !preset.is_object()) {
    utils::get_logger()->error("Preset {} holds no chains", path);
    return fmt::format("Preset {} is not a preset file. Nothing loaded.", preset_label(path));
  }
  std::vector<std::string> problems;
  // A failing element adds its lines to problems and the loop goes on, so the other objects still
  // get their chains.
  for (const json& element : preset) {
    apply_element(element, objects_, *creator_, problems);
  }
  if (problems.empty()) {
    return {};
  }
  std::string text = fmt::format("Preset {} was loaded in part:", preset_label(path));
  for (const std::string& problem : problems) {
    text += "\n" + problem;
  }
  return text;
}

void LoadPresetUI::exec_code() {
  if (presets_.empty()) {
    ImGui::TextUnformatted("No Preset Available");
    if (ImGui::Button("OK", ui::button_size_40)) {
      close();
    }
    return;
  }
  if (ImGui::BeginListBox("Presets")) {
    for (std::size_t i = 0; i < presets_.size(); ++i) {
      // Labels can repeat, for instance a file "look.json" beside a folder "look". ImGui derives
      // ids from labels, so the index is pushed to keep such rows apart.
      ImGui::PushID(static_cast<int>(i));
      const std::string label = preset_label(presets_[i]);
      if (ImGui::Selectable(label.c_str(), static_cast<std::size_t>(selected_) == i)) {
        selected_ = static_cast<std::int32_t>(i);
      }
      ImGui::PopID();
    }
    ImGui::EndListBox();
  }
  // The first entry is selected from the start, so Load works without a click in the list.
  if (ImGui::Button("Load", ui::button_size_60)) {
    close();
    show_error(popup_context(), load_selected());
    return;
  }
  if (ImGui::Button("Close", ui::button_size_80)) {
    close();
  }
}

// ---- "Save Preset"

SavePresetUI::SavePresetUI(VideoObjects objects, std::string base_folder)
    : IPopUp("Save Preset", true), objects_(std::move(objects)), base_folder_(std::move(base_folder)) {}

std::string SavePresetUI::check_preset_name(std::string_view name) {
  if (name.empty()) {
    return "Preset name cannot be empty";
  }
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return "Preset name cannot hold / or \\";
  }
  return {};
}

// The extension is added whatever the name holds: "look" gives "look.json" and "look.json" gives
// "look.json.json", which preset_label turns back into the typed name.
std::string SavePresetUI::preset_path(std::string_view base_folder, std::string_view name) {
  return ui::path_join(preset_folder(base_folder), std::string(name) + ".json");
}

// Checks the name again, since a caller need not have come through exec_code. An existing preset
// is replaced without a question.
FileWriteResult SavePresetUI::save(const VideoObjects& objects, const std::string& base_folder,
                                   const std::string& name) const {
  if (const std::string refused = check_preset_name(name); !refused.empty()) {
    return {false, refused};
  }
  return write_preset(objects, base_folder, name, creator_.get());
}

void SavePresetUI::exec_code() {
  ImGui::InputText("Preset Name", name_.data(), name_.size());
  if (ImGui::Button("OK", ui::button_size_40)) {
    const std::string name = name_text();
    message_ = check_preset_name(name);
    if (!message_.empty()) {
      ImGui::OpenPopup(preset_name_warning);
    } else {
      close();
      PopupContext* popups = popup_context();
      const std::string path = preset_path(base_folder_, name);
      std::error_code ec;
      if (fs::exists(path, ec) && popups != nullptr) {
        // A preset of that name is only replaced when the user says so.
        NotificationInfo ask{"Replace Preset", fmt::format("Preset {} exists already. Replace it?", name), "Yes", "No"};
        // The callback owns copies because it runs after this pop-up closed; the shared pointers
        // keep the objects and creator alive until then. The chains are read when the user answers
        // Yes, so filter changes made while the question is open are saved too.
        popups->push(std::make_unique<NotificationBox>(
            std::move(ask), [popups, objects = objects_, base = base_folder_, name, creator = creator_](bool yes) {
              if (yes) {
                const FileWriteResult written = write_preset(objects, base, name, creator.get());
                show_error(popups, written.ok ? std::string() : "Preset Not Saved: " + written.message);
              }
            }));
      } else {
        const FileWriteResult written = save(objects_, base_folder_, name);
        show_error(popups, written.ok ? std::string() : "Preset Not Saved: " + written.message);
      }
      return;
    }
  }
  ImGui::SameLine();
  // The name may be refused, so the pop-up needs a way out without saving.
  if (ImGui::Button("Cancel", ui::button_size_60)) {
    close();
    return;
  }
  // Has to be reached on each frame for the warning to stay visible, with message_ still holding
  // the reason from the last press of OK.
  ui::draw_warning_modal(preset_name_warning, message_ + ". Preset Not Saved.");
}

} // namespace ostrel::kelvo
