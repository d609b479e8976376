#pragma once
// "Streamer PopUp": sets up a recording of a pipe's picture to an MP4 file in a folder, or to a URL, with a video
// profile and, under "Advanced", the video and audio settings. "Create Stream" checks the destination and hands
// the settings to the modification tasks, which make the file sink and the recording filter; the pop-up writes
// nothing itself. Each control's action is a member taking the value, so the checks run without drawing.
//
// Thread rules: user-interface thread; the "Choose Location" answer arrives through the mailbox.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/popup.h"
#include "app/ui/ui_base.h"
#include "frames/media_interfaces.h"

namespace ostrel::engine {
class IGameObject;
class PipeComponent;
} // namespace ostrel::engine

namespace ostrel::kelvo {

class CreateStreamerPopUp : public IPopUp {
public:
  static constexpr std::size_t text_buffer_size = 300;
  static constexpr std::int32_t min_video_bit_rate = 2000000;
  static constexpr std::int32_t min_audio_bit_rate = 128000;

  struct Profile {
    std::string video_label;
    std::int32_t gop = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::int32_t fps = 0;
    std::string audio_label;
    std::string sample_rate_label;
  };
  enum Destination : std::int32_t { file_destination = 0, url_destination = 1 };

  CreateStreamerPopUp(std::shared_ptr<engine::PipeComponent> pipe, bool start);
  explicit CreateStreamerPopUp(bool start);

  // Fills the destination and every video and audio setting from a recording a show holds; the profile shown is
  // the one of that size and rate, else "Custom".
  void preset(const RecordingSetup& setup);

  // [SECTION] the controls' actions
  void set_destination_kind(std::int32_t kind) { destination_kind_ = kind; }
  void set_folder(std::string_view folder);
  void set_file_name(std::string_view name);
  void set_url(std::string_view url);
  // A "Select Video Profile" choice; overwrites every video and audio setting.
  void apply_profile(const std::string& name);
  void choose_video_label(const std::string& label);
  // A typed "Custom" bit rate; below the least one it becomes the least, with a warning in the log.
  void set_video_bit_rate(std::int32_t bit_rate);
  // A typed FPS: above 0 it also sets GOP to half of it; 0 or below becomes 1 and GOP stays.
  void set_fps(std::int32_t fps);
  void set_gop(std::int32_t gop) { video_.reserved = static_cast<std::uint32_t>(gop); }
  void choose_audio_label(const std::string& label);
  void set_audio_bit_rate(std::int32_t bit_rate);
  void choose_sample_rate_label(const std::string& label);
  // "Create Stream": the id of the warning that stops it (the warning is then shown), or empty once the
  // recording was handed on and the pop-up closed. A file that exists already asks first (the overwrite
  // warning); `confirm_overwrite` then goes on.
  std::string create_stream();
  void confirm_overwrite();

  // [SECTION] what the pop-up holds
  const media::VideoInfo& video() const { return video_; }
  const std::vector<media::AudioInfo>& audio() const { return audio_; }
  std::int32_t fps() const { return fps_; }
  const std::string& profile_name() const { return profile_name_; }
  const Profile& profile() const { return profile_; }
  const std::string& message() const { return message_; }
  const std::map<std::string, Profile>& profiles() const { return profiles_; }

  // The value of a video or audio label; unknown labels give the least rate.
  static std::int32_t video_bit_rate_of(std::string_view label);
  static std::int32_t audio_bit_rate_of(std::string_view label);
  static const std::vector<std::string>& video_labels();
  static const std::vector<std::string>& audio_labels();
  static const std::vector<std::string>& sample_rate_labels();

protected:
  void exec_code() override;

private:
  void select_destination();
  void advanced();
  void hand_on(const std::string& destination);
  void show_warning(std::string id);

  std::shared_ptr<engine::PipeComponent> pipe_;
  bool start_;
  std::int32_t destination_kind_ = file_destination;
  std::int32_t fps_ = 0;
  std::array<char, text_buffer_size> folder_{};
  std::array<char, text_buffer_size> file_name_{};
  std::array<char, text_buffer_size> url_{};
  std::string message_;
  std::map<std::string, Profile> profiles_;
  std::string profile_name_;
  Profile profile_;
  media::VideoInfo video_;
  std::vector<media::AudioInfo> audio_;
  std::string pending_destination_; // waiting for the overwrite answer
  std::string open_warning_;        // opened in the next drawn frame
};

// Queues the pop-up for the object's pipe, or without a pipe when the object has none.
void push_streamer_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object);

} // namespace ostrel::kelvo
