/*
 * Each frame redraws the form from state the pop-up keeps: `profile_` holds the labels shown,
 * `video_` and `audio_` the values to record, and `fps_` the typed rate. The constructor applies a
 * built-in profile, `preset` may then replace it, and the control actions change single settings.
 * `create_stream` either leaves a warning id for `exec_code` to open or calls `hand_on`, which
 * closes the pop-up, copies `fps_` into `video_` and passes everything to the modification tasks.
 * An existing file takes a detour: its path waits in `pending_destination_` until
 * `confirm_overwrite` goes on or "Cancel" drops it.
 */
#include "app/ui/streamer_popup.h"

#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui/path_join.h"
#include "app/ui/popup_widgets.h"
#include "app/ui/ui_constants.h"
#include "base/file_checks.h"
#include "base/logger.h"
#include "engine/game_object.h"
#include "engine/pipe_component.h"
#include "frames/frame.h"
#include "platform/sys/known_folders.h"

namespace ostrel::kelvo {
namespace {

// Each warning text has three uses: the result of `create_stream`, the id given to `OpenPopup` and
// the name of the modal drawn in `exec_code`. ImGui matches pop-ups by this string, so all uses
// must share the constant.
constexpr const char* no_write_warning = "No Write Permission Warning";
constexpr const char* folder_empty_warning = "Destination Directory Empty Warning";
constexpr const char* name_empty_warning = "Filename Empty Warning";
constexpr const char* name_warning = "Filename Verification Warning";
constexpr const char* url_empty_warning = "Destination URL Empty Warning";
constexpr const char* overwrite_warning = "Destination Exists Warning";
// Selecting this label makes `advanced` show a number field instead of plain text. The rate tables
// spell the word out themselves, so their entries must stay equal to it.
constexpr const char* custom_label = "Custom";
constexpr std::int32_t sample_rate_48k = 48000;

struct LabelValue {
  const char* label;
  std::int32_t value;
};
// The "Custom" value is the rate a user starts from after choosing that label; here it equals
// `min_video_bit_rate`, so it passes the check in `set_video_bit_rate`.
constexpr LabelValue video_rates[] = {
    {"15 Mbps", 15000000}, {"10 Mbps", 10000000}, {"9.5 Mbps", 9500000}, {"6.5 Mbps", 6500000}, {"Custom", 2000000}};
// "Mono" and "Custom" share 128000. Code that looks a label up by value and stops at the first
// hit, as `preset` does, therefore gets "Mono".
constexpr LabelValue audio_rates[] = {{"Mono", 128000}, {"Stereo", 384000}, {"5.1", 512000}, {"Custom", 128000}};

// Finds a label by its exact text, case included, and falls back to `other`. For example, "10
// Mbps" in `video_rates` gives 10000000, while "10 mbps" gives `other`.
template <std::size_t N>
std::int32_t value_of(const LabelValue (&table)[N], std::string_view label, std::int32_t other) {
  for (const LabelValue& entry : table) {
    if (label == entry.label) {
      return entry.value;
    }
  }
  return other;
}

// Keeps the order of the table, which is thus the order of the entries in the combo.
template <std::size_t N> std::vector<std::string> labels_of(const LabelValue (&table)[N]) {
  std::vector<std::string> labels;
  for (const LabelValue& entry : table) {
    labels.emplace_back(entry.label);
  }
  return labels;
}

// A combo over `items` showing `current`; answers the chosen item.
std::optional<std::string> choice_combo(const char* label, const std::string& current,
                                        const std::vector<std::string>& items) {
  // Stays empty in frames without a click, so callers run their action only on a real choice.
  // Choosing the current item again still counts as a choice.
  std::optional<std::string> chosen;
  if (ImGui::BeginCombo(label, current.c_str())) {
    for (const std::string& item : items) {
      if (ImGui::Selectable(item.c_str(), false)) {
        chosen = item;
      }
    }
    // ImGui wants `EndCombo` only after a `BeginCombo` that returned true, so it stays inside the
    // branch.
    ImGui::EndCombo();
  }
  return chosen;
}

} // namespace

const std::vector<std::string>& CreateStreamerPopUp::video_labels() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that draw with it each frame.
  static const std::vector<std::string> labels = labels_of(video_rates);
  return labels;
}
const std::vector<std::string>& CreateStreamerPopUp::audio_labels() {
  static const std::vector<std::string> labels = labels_of(audio_rates);
  return labels;
}
const std::vector<std::string>& CreateStreamerPopUp::sample_rate_labels() {
  static const std::vector<std::string> labels{"48 kHz"};
  return labels;
}

std::int32_t CreateStreamerPopUp::video_bit_rate_of(std::string_view label) {
  return value_of(video_rates, label, min_video_bit_rate);
}
std::int32_t CreateStreamerPopUp::audio_bit_rate_of(std::string_view label) {
  return value_of(audio_rates, label, min_audio_bit_rate);
}

// A null `pipe` is allowed: `hand_on` then makes the sink on the selected object. The order in the
// body matters, because `apply_profile` looks its name up in `profiles_` and writes to
// `audio_.front()`, so both must be filled first.
CreateStreamerPopUp::CreateStreamerPopUp(std::shared_ptr<engine::PipeComponent> pipe, bool start)
    : IPopUp("Streamer PopUp", true), pipe_(std::move(pipe)), start_(start) {
  profiles_ = {
      {"Full HD, 1920x1080, 30 FPS", {"10 Mbps", 15, 1920, 1080, 30, "Stereo", "48 kHz"}},
      {"Full HD, 1920x1080, 60 FPS", {"15 Mbps", 30, 1920, 1080, 60, "Stereo", "48 kHz"}},
      {"HD Ready, 1280x720, 30 FPS", {"6.5 Mbps", 15, 1280, 720, 30, "Stereo", "48 kHz"}},
      {"HD Ready, 1280x720, 60 FPS", {"9.5 Mbps", 30, 1280, 720, 60, "Stereo", "48 kHz"}},
  };
  // The file sink records planar YUV 4:2:0 and the players' common audio format.
  video_.format = utils::pixel::yuv420p;
  // This one entry is the only audio track the pop-up edits. The setters call `audio_.front()`
  // without a check, so `audio_` must never become empty.
  media::AudioInfo audio;
  audio.description = media::planar_float_stereo();
  audio_.push_back(audio);
  apply_profile("Full HD, 1920x1080, 30 FPS");
}

CreateStreamerPopUp::CreateStreamerPopUp(bool start) : CreateStreamerPopUp(nullptr, start) {}

// Replaces the profile applied by the constructor, then works backwards from the plain numbers to
// the labels the combos show. Labels start as "Custom" and are replaced only where a value matches
// a table or a profile.
void CreateStreamerPopUp::preset(const RecordingSetup& setup) {
  // A scheme separator anywhere in the text marks a URL; everything else is split into folder and
  // file name. "/rec/day/take.mp4" becomes "/rec/day/" and "take.mp4".
  if (setup.destination.find("://") != std::string::npos) {
    destination_kind_ = url_destination;
    set_url(setup.destination);
  } else {
    destination_kind_ = file_destination;
    const std::filesystem::path path(setup.destination);
    std::string folder = path.parent_path().generic_string();
    if (folder.empty() || folder.back() != '/') {
      folder.push_back('/');
    }
    set_folder(folder);
    set_file_name(path.filename().string());
  }
  // The pixel format set in the constructor must outlast the copy of the whole video description,
  // since the file sink records that format whatever the setup holds.
  const utils::pixel::Format format = video_.format;
  video_ = setup.video;
  video_.format = format;
  // Whole-number division gives the frames per second: 60 over 2 becomes 30. A denominator of 0
  // counts as 1, which avoids a division by zero.
  fps_ = static_cast<std::int32_t>(video_.frame_rate_num / std::max<std::uint32_t>(video_.frame_rate_den, 1));
  // Only the first track's bit rate and sample rate are taken over; its other fields keep the
  // constructor's values. Without any track, the default profile's sound settings remain.
  if (!setup.audio.empty()) {
    audio_.front().bit_rate = setup.audio.front().bit_rate;
    audio_.front().sample_rate = setup.audio.front().sample_rate;
  }
  profile_name_ = custom_label;
  profile_ = Profile{custom_label,
                     static_cast<std::int32_t>(video_.reserved),
                     video_.size.width,
                     video_.size.height,
                     fps_,
                     custom_label,
                     "48 kHz"};
  // Size and rate alone decide the name, so 1920x1080 at 30 shows the Full HD profile even when
  // the bit rate differs. `profile_` still holds the setup's own values, and the loops below find
  // its bit rate labels.
  for (const auto& [name, profile] : profiles_) {
    if (profile.width == video_.size.width && profile.height == video_.size.height && profile.fps == fps_) {
      profile_name_ = name;
    }
  }
  // A rate of 9500000 selects "9.5 Mbps"; one outside the table, such as 8000000, leaves "Custom",
  // and `advanced` then shows it in an editable field.
  for (const LabelValue& rate : video_rates) {
    if (rate.value == static_cast<std::int32_t>(video_.bit_rate)) {
      profile_.video_label = rate.label;
      break;
    }
  }
  for (const LabelValue& rate : audio_rates) {
    if (rate.value == static_cast<std::int32_t>(audio_.front().bit_rate)) {
      profile_.audio_label = rate.label;
      break;
    }
  }
}

void CreateStreamerPopUp::set_folder(std::string_view folder) { ui::fill_text(folder_, folder); }
void CreateStreamerPopUp::set_file_name(std::string_view name) { ui::fill_text(file_name_, name); }
void CreateStreamerPopUp::set_url(std::string_view url) { ui::fill_text(url_, url); }

// `name` must be a key of `profiles_`, since `at` throws `std::out_of_range` for others.
// `profile_` is a copy, so later label changes leave the stored profile as it was.
void CreateStreamerPopUp::apply_profile(const std::string& name) {
  profile_name_ = name;
  profile_ = profiles_.at(name);
  video_.size = {profile_.width, profile_.height};
  // `reserved` carries the GOP length throughout this class: `set_fps`, `set_gop` and the GOP
  // field all use it.
  video_.reserved = static_cast<std::uint32_t>(profile_.gop);
  // The time base is 1/FPS: numerator 1 is the frame-rate denominator.
  video_.frame_rate_den = 1;
  video_.frame_rate_num = static_cast<std::uint32_t>(profile_.fps);
  fps_ = profile_.fps;
  video_.bit_rate = static_cast<std::uint32_t>(video_bit_rate_of(profile_.video_label));
  media::AudioInfo& audio = audio_.front();
  audio.bit_rate = static_cast<std::uint32_t>(audio_bit_rate_of(profile_.audio_label));
  audio.sample_rate = sample_rate_48k;
  // Together these two fields hold the audio time base, 1 over the sample rate, so they must
  // follow each change of the rate. `hand_on` sets them again before the settings leave.
  audio.reserved0 = 1;
  audio.reserved1 = audio.sample_rate;
}

void CreateStreamerPopUp::choose_video_label(const std::string& label) {
  profile_.video_label = label;
  video_.bit_rate = static_cast<std::uint32_t>(video_bit_rate_of(label));
}

// The lower bound is applied before the cast, so a negative number typed by the user cannot wrap
// into a huge unsigned rate. Typing 1500000 stores 2000000.
void CreateStreamerPopUp::set_video_bit_rate(std::int32_t bit_rate) {
  if (bit_rate < min_video_bit_rate) {
    utils::get_logger()->warn("Video Bitrate cannot be less than 2000000");
    bit_rate = min_video_bit_rate;
  }
  video_.bit_rate = static_cast<std::uint32_t>(bit_rate);
}

void CreateStreamerPopUp::set_fps(std::int32_t fps) {
  if (fps <= 0) {
    utils::get_logger()->warn("FPS cannot be 0 or negative");
    fps_ = 1;
    return;
  }
  // Only `fps_` takes the typed rate here; `hand_on` carries it into `video_`. Typing 60 sets GOP
  // to 30, and 25 sets it to 12. A GOP chosen by hand is overwritten, so it has to be set after
  // the FPS.
  fps_ = fps;
  video_.reserved = static_cast<std::uint32_t>(fps / 2);
}

void CreateStreamerPopUp::choose_audio_label(const std::string& label) {
  profile_.audio_label = label;
  audio_.front().bit_rate = static_cast<std::uint32_t>(audio_bit_rate_of(label));
}

void CreateStreamerPopUp::set_audio_bit_rate(std::int32_t bit_rate) {
  if (bit_rate < min_audio_bit_rate) {
    utils::get_logger()->warn("Audio Bitrate cannot be less than 128000");
    bit_rate = min_audio_bit_rate;
  }
  audio_.front().bit_rate = static_cast<std::uint32_t>(bit_rate);
}

void CreateStreamerPopUp::choose_sample_rate_label(const std::string& label) {
  profile_.sample_rate_label = label;
  // The combo offers a single rate, so the value does not depend on the label. Another entry in
  // `sample_rate_labels` would need a lookup here.
  audio_.front().sample_rate = sample_rate_48k;
}

// Only remembers the id, because opening an ImGui pop-up needs a frame being drawn, while
// `create_stream` can also be called without one.
void CreateStreamerPopUp::show_warning(std::string id) { open_warning_ = std::move(id); }

// Checks run in a fixed order and the first failure ends the call with the pop-up still open and
// the settings kept, so the user can correct the input and press the button again.
std::string CreateStreamerPopUp::create_stream() {
  message_.clear();
  std::string destination;
  if (destination_kind_ == url_destination) {
    if (url_[0] == '\0') {
      show_warning(url_empty_warning);
      return url_empty_warning;
    }
    destination = url_.data();
  } else {
    const std::string folder = expand_home(folder_.data());
    const std::string name = file_name_.data();
    if (folder.empty()) {
      show_warning(folder_empty_warning);
      return folder_empty_warning;
    }
    // Follows the empty check so that a blank folder gets its own warning rather than the one
    // about permissions.
    if (!platform::sys::probe_write_access(folder)) {
      show_warning(no_write_warning);
      return no_write_warning;
    }
    if (name.empty()) {
      show_warning(name_empty_warning);
      return name_empty_warning;
    }
    // Compared case-sensitively, as every file-name check of the editor is.
    if (std::filesystem::path(name).extension() != ".mp4") {
      message_ = fmt::format("Filename {} doesnt contain .mp4 extension", name);
      show_warning(name_warning);
      return name_warning;
    }
    destination = ui::path_join(folder, name);
    // A recording would replace the earlier one without a word; ask first.
    std::error_code ec;
    // The `error_code` overload reports trouble through `ec` instead of throwing out of the
    // drawing code. The full path is kept, so confirming uses exactly the file the user was asked
    // about even if the fields change.
    if (std::filesystem::exists(destination, ec)) {
      pending_destination_ = destination;
      show_warning(overwrite_warning);
      return overwrite_warning;
    }
  }
  hand_on(destination);
  return {};
}

void CreateStreamerPopUp::confirm_overwrite() {
  if (!pending_destination_.empty()) {
    // `exchange` empties the member before the hand-over, so a second confirmation finds nothing
    // pending and cannot create a second sink.
    hand_on(std::exchange(pending_destination_, {}));
  }
}

void CreateStreamerPopUp::hand_on(const std::string& destination) {
  close();
  // `set_fps` leaves the frame rate in `video_` alone, so it is brought in line here: 50 typed
  // becomes 50 over 1. The audio loop does the same for sample rates that `preset` changed.
  video_.frame_rate_den = 1;
  video_.frame_rate_num = static_cast<std::uint32_t>(fps_);
  for (media::AudioInfo& audio : audio_) {
    audio.reserved0 = 1;
    audio.reserved1 = audio.sample_rate;
  }
  ui::IObjectModification& tasks = app_service()->action_tasks().modification();
  if (pipe_) {
    tasks.create_file_sink(pipe_, destination, video_, audio_, start_);
  } else {
    tasks.create_file_sink_on_selected(destination, video_, audio_, start_);
  }
}

void CreateStreamerPopUp::select_destination() {
  // The kinds have separate buffers, so switching between "File Save" and "URL" loses no typed
  // text.
  if (destination_kind_ == url_destination) {
    ImGui::Spacing();
    ImGui::InputText(" Destination Url", url_.data(), url_.size());
    return;
  }
  if (ImGui::Button("Choose Location", ui::button_size_130)) {
    ui::FileSelectCreateInfo request;
    request.title = "Choose Destination Directory";
    request.is_file = false;
    request.default_folder = std::filesystem::path(app_service()->get_default_dir().generic_string());
    request.file_type = 6;
    // The answer comes after this call has returned, in a later mailbox delivery. It only fills
    // `folder_`, which the text field below then shows and lets the user edit.
    app_service()->select_file(request, reply_address().relay<ui::FileRetInfo>([this](ui::FileRetInfo info) {
      std::string folder = info.path;
      if (folder.empty() || folder.back() != '/') {
        folder.push_back('/');
      }
      set_folder(folder);
    }));
  }
  ImGui::Spacing();
  ImGui::PushItemWidth(500.0F);
  ImGui::InputText(" Destination Dir", folder_.data(), folder_.size());
  ImGui::PopItemWidth();
  ImGui::Spacing();
  ImGui::InputText(" Filename", file_name_.data(), file_name_.size());
}

void CreateStreamerPopUp::advanced() {
  ImGui::Spacing();
  ImGui::TextUnformatted("Video Info");
  ImGui::Spacing();
  if (auto label = choice_combo("Select Video Bitrate", profile_.video_label, video_labels())) {
    choose_video_label(*label);
  }
  // Tests the label after the combo has run, so choosing "Custom" brings up the number field in
  // the same frame. Each number field edits a local copy, and the setter decides what is stored.
  if (profile_.video_label == custom_label) {
    int bit_rate = static_cast<int>(video_.bit_rate);
    // The text after "##" is hidden but counts towards the ImGui id, which keeps this field apart
    // from the audio field with the same visible label.
    if (ImGui::InputInt("Bit Rate##1", &bit_rate, 1, 100)) {
      set_video_bit_rate(bit_rate);
    }
  } else {
    ImGui::Text("Bit rate: %u", video_.bit_rate);
  }
  ImGui::Spacing();
  int fps = fps_;
  if (ImGui::InputInt("FPS", &fps, 1, 100)) {
    set_fps(fps);
  }
  ImGui::TextUnformatted("It is recommended for GOP to be half of FPS");
  // Read after the FPS field, so a new FPS shows its halved GOP at once.
  int gop = static_cast<int>(video_.reserved);
  if (ImGui::InputInt("GOP", &gop, 1, 100)) {
    set_gop(gop);
  }

  ImGui::Spacing();
  ImGui::TextUnformatted("Audio Info");
  ImGui::Spacing();
  if (auto label = choice_combo("Select Audio Bitrate", profile_.audio_label, audio_labels())) {
    choose_audio_label(*label);
  }
  if (profile_.audio_label == custom_label) {
    int bit_rate = static_cast<int>(audio_.front().bit_rate);
    if (ImGui::InputInt("Bit Rate##2", &bit_rate, 1, 100)) {
      set_audio_bit_rate(bit_rate);
    }
  } else {
    ImGui::Text("Bit rate: %u", audio_.front().bit_rate);
  }
  ImGui::Spacing();
  if (auto label = choice_combo("Select Audio Sample rate", profile_.sample_rate_label, sample_rate_labels())) {
    choose_sample_rate_label(*label);
  }
  ImGui::Text("Sample rate: %u", audio_.front().sample_rate);
}

void CreateStreamerPopUp::exec_code() {
  ImGui::RadioButton("File Save", &destination_kind_, file_destination);
  ImGui::SameLine();
  ImGui::RadioButton("URL", &destination_kind_, url_destination);
  ImGui::Spacing();
  ImGui::Spacing();
  select_destination();
  ImGui::Spacing();
  ImGui::Spacing();
  if (ImGui::BeginCombo("Select Video Profile", profile_name_.c_str())) {
    std::optional<std::string> chosen;
    for (const auto& [name, profile] : profiles_) {
      if (ImGui::Selectable(name.c_str(), false)) {
        chosen = name;
      }
    }
    ImGui::EndCombo();
    if (chosen) {
      apply_profile(*chosen);
    }
  }
  ImGui::Spacing();
  ImGui::Spacing();
  if (ImGui::CollapsingHeader("Advanced")) {
    advanced();
  }
  ImGui::Spacing();
  if (ImGui::Button("Create Stream", ui::button_size_130)) {
    // The result can be dropped, because a failed check has already left its id in
    // `open_warning_`.
    create_stream();
  }
  ImGui::SameLine();
  if (ImGui::Button("Close", ui::button_size_60)) {
    close();
  }
  // Placed after the button, so a warning opens in the frame of the click. Opening and drawing
  // must happen at the same ImGui id level, and clearing the id keeps a dismissed warning from
  // reopening.
  if (!open_warning_.empty()) {
    ImGui::OpenPopup(open_warning_.c_str());
    open_warning_.clear();
  }
  ui::warning_modal(no_write_warning, "Destination Dir does not have Write permission. Stream not created");
  ui::warning_modal(folder_empty_warning, "Destination Directory cannot be empty. Stream not created");
  ui::warning_modal(name_empty_warning, "Filename cannot be empty. Stream not created");
  ui::warning_modal(name_warning, message_ + ". Stream not created");
  ui::warning_modal(url_empty_warning, "Destination URL cannot be empty. Stream not created");
  if (ImGui::BeginPopupModal(overwrite_warning, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Spacing();
    const std::string text = fmt::format("{} exists already. Record over it?", pending_destination_);
    ImGui::TextUnformatted(text.c_str());
    ImGui::Spacing();
    if (ImGui::Button("Overwrite", ui::button_size_80)) {
      ImGui::CloseCurrentPopup();
      // This branch ends the modal itself before handing on, so it must return; falling through
      // would call `EndPopup` a second time.
      ImGui::EndPopup();
      confirm_overwrite();
      return;
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ui::button_size_80)) {
      // Forgets the path, so a later `confirm_overwrite` does nothing until `create_stream` asks
      // again.
      pending_destination_.clear();
      ImGui::CloseCurrentPopup();
    }
    ImGui::Spacing();
    ImGui::EndPopup();
  }
}

void push_streamer_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object) {
  popups.push(std::make_unique<CreateStreamerPopUp>(ui::pipe_of(object), start));
}

} // namespace ostrel::kelvo
