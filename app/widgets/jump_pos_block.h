#pragma once
// The "Jump Positions" tab of the camera-move widget: named camera points, the slide style and duration, "Go"
// glides and the remote's jumps, and the camera-points file with its "Load Camera Points" and "SaveCamPosition"
// dialogs. File-dialog answers come back through the user-interface mailbox under the block's own token, so an
// answer that arrives after the block is gone is dropped.
//
// Thread rules: user-interface thread only, inside the ImGui frame.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/app_service.h"
#include "app/ui/ui_mailbox.h"
#include "app/widgets/arrow_keys.h"
#include "app/widgets/camera_glide.h"
#include "app/widgets/camera_points.h"

namespace ostrel::engine {
class IGameObject;
} // namespace ostrel::engine

namespace ostrel::m_inter {
class IMediaSource;
} // namespace ostrel::m_inter

namespace ostrel::kelvo {
class PopupContext;
}

namespace ostrel::kelvo::cam_wid {

// The glide length: one of the offered values or a custom one.
class SlideDuration {
public:
  // The "Slide Duration" combo, and "Custom Duration (ms)" while custom.
  void draw();
  std::int64_t duration_us() const { return duration_us_; }
  bool is_custom() const { return custom_; }
  // A chosen entry (ms); leaves custom mode.
  void choose(std::int64_t ms);
  void choose_custom() { custom_ = true; }
  // A typed custom value: taken only above 0.
  void type_custom(std::int64_t ms);
  std::string preview() const;

  static constexpr std::array<std::int64_t, 6> offered_ms{150, 500, 750, 1000, 1500, 2000};

private:
  std::int64_t duration_us_ = 1'500'000;
  bool custom_ = false;
};

// The current transform of a camera object; the identity when it has no transform.
CamTransform camera_transform(const engine::IGameObject& camera);
// Writes `transform` into the camera object's transform, if it has one.
void set_camera_transform(engine::IGameObject& camera, const CamTransform& transform);

class JumpPosBlock {
public:
  explicit JumpPosBlock(std::unique_ptr<Interpolator>& interpolator);
  JumpPosBlock(const JumpPosBlock&) = delete;
  JumpPosBlock& operator=(const JumpPosBlock&) = delete;

  // The tab body.
  void draw();
  // Replaces the widget's glide with one from the camera's present transform to `target`.
  void start_jump(const CamTransform& target);
  // Remote "jump_" command: 0 and 1 are the "Prev"/"Next" slide keys, 2 and up the points.
  void remote_jump(const std::weak_ptr<m_inter::IMediaSource>& slide_target, std::int32_t index);
  // The "Next" (or "Prev") slide key: to the slide source while it lives (a source without input takes nothing),
  // else to the focused window.
  void slide_key(const std::weak_ptr<m_inter::IMediaSource>& slide_target, bool next);
  void add_point(std::string name, const CamTransform& transform);
  void clear_points() { points_.clear(); }

  // Replaces the points with the file's, only when the whole file reads; throws its error and keeps the points
  // otherwise.
  void read_camera_points(const std::filesystem::path& path);
  // Throws std::runtime_error when the file cannot be written.
  void write_camera_points(const std::filesystem::path& path) const;
  // Writes to the save folder joined with the file name.
  void save_to_folder();
  // The "Load from file" button and its modal.
  void load_data_from_file();
  // The "Save To File" button and its modal.
  void save_camera_positions();

  // The checks behind "Load" and "Save", in the dialogs' order: the warning pop-up to open, none when the
  // input passes. A failed file check leaves its message in `last_error`.
  std::optional<std::string> load_warning(const std::string& path);
  std::optional<std::string> save_warning(const std::string& folder, const std::string& file_name);
  // "Load" and "Save" with the dialogs' current texts: true when the dialog closes. A file that exists already
  // is replaced only after a "Yes" to the "Replace File" question.
  bool press_load();
  bool press_save();
  // "Save To Workspace".
  void save_to_workspace();

  void set_camera(std::shared_ptr<engine::IGameObject> camera) { camera_ = std::move(camera); }
  const std::shared_ptr<engine::IGameObject>& camera() const { return camera_; }
  void set_app_service(std::shared_ptr<IAppService> service) { app_service_ = std::move(service); }
  // The queue for error pop-ups and the mailbox for dialog answers.
  void set_popup_context(PopupContext* context);
  void set_key_sender(KeySender sender) { send_key_ = std::move(sender); }

  const CamPoints& points() const { return points_; }
  std::int8_t highlighted() const { return highlighted_; }
  std::uint32_t slide_style() const { return slide_style_; }
  void set_slide_style(std::uint32_t index) { slide_style_ = index; }
  SlideDuration& duration() { return duration_; }
  const std::string& last_error() const { return last_error_; }

  std::string save_folder() const { return save_folder_.data(); }
  std::string file_name() const { return file_name_.data(); }
  std::string load_path() const { return load_path_.data(); }
  // Each cut to its buffer less one byte.
  void set_save_folder(std::string_view text);
  void set_file_name(std::string_view text);
  void set_load_path(std::string_view text);

private:
  std::filesystem::path save_target() const;
  void run_box_over();
  void choose_file();
  void choose_folder();
  std::filesystem::path dialog_folder() const;
  // Logs and shows `message` as an error pop-up.
  void report_error(const std::string& message) const;

  CamPoints points_;
  std::array<char, 50> point_name_{};
  std::array<char, 300> save_folder_{};
  std::array<char, 100> file_name_{};
  std::array<char, 400> load_path_{};
  std::shared_ptr<engine::IGameObject> camera_;
  std::unique_ptr<Interpolator>& interpolator_;
  std::uint32_t slide_style_ = 1;
  std::string last_error_;
  std::int8_t highlighted_ = -1;
  SlideDuration duration_;
  std::shared_ptr<IAppService> app_service_;
  PopupContext* popup_context_ = nullptr;
  UIMailbox::Token mail_token_;
  KeySender send_key_ = send_arrow_key;
};

} // namespace ostrel::kelvo::cam_wid
