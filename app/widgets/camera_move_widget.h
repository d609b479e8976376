#pragma once
// "Camera Move Widget": the presenter's console for the camera that films the scene. It chooses the camera
// ("Selected Camera"), glides it to saved points ("Jump Positions"), moves it slowly ("Slow Motion"), steps the
// slides of the primary surface's source ("Prev"/"Next"), and connects a phone or browser remote whose commands
// do the same. The remote is served and its commands taken in every frame, also while the widget is inactive
// (the presentation layout), so the phone keeps working while the presenter presents.
//
// Thread rules: user-interface thread only, inside the ImGui frame. The remote's own threads are reached only
// through `take_commands`. A remote is made and ended on a worker of its own (making one reaches the relay, ending
// one waits for its last request), so a slow network never holds the editor's frame; the widget shows
// "connecting..." or "disconnecting..." meanwhile and takes the result in a later frame.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/popup.h"
#include "app/ui/widget_window.h"
#include "app/widgets/jump_pos_block.h"
#include "app/widgets/slow_motion_block.h"
#include "network/present_client_interface.h"

namespace ostrel::engine {
class IGameObject;
class Scene;
} // namespace ostrel::engine

namespace ostrel::kelvo {

namespace cam_wid {

// "Connecting Options": one selectable per choice; a click hands its text on and closes the pop-up.
class OptionsPopUp : public IPopUp {
public:
  OptionsPopUp(std::vector<std::string> choices, std::function<void(std::string_view)> on_choice);

protected:
  void exec_code() override;

private:
  std::vector<std::string> choices_;
  std::function<void(std::string_view)> on_choice_;
};

} // namespace cam_wid

class CameraMove2Widget : public WidgetInterface {
public:
  using SceneSource = std::function<engine::Scene*()>;
  using ClientFactory =
      std::function<std::unique_ptr<pres_client::IPresentClient>(std::string_view user, std::string_view mode)>;

  explicit CameraMove2Widget(std::string_view name);
  ~CameraMove2Widget() override;

  // Writes the points into "Cam_Points.json" of `folder`, and the scene's cameras as they frame it now into
  // "Camera_Framing.json"; a failed write is logged and shown.
  void save(const std::filesystem::path& folder) override;
  // Replaces the points with those of "Cam_Points.json" in `folder` when it exists, and gives each camera of the
  // scene the framing "Camera_Framing.json" names it with; a bad file is logged and shown, and the points and
  // the cameras stay.
  void load(const std::filesystem::path& folder) override;

  // The "Connecting Options" answer: ends the remote there is, then starts making one of `mode`; a later frame
  // publishes the lists to it, or shows why it cannot be made and leaves the widget unconnected. Ignored while a
  // remote is being made.
  void connect_remote(std::string_view mode);
  // Hands the remote to a worker that ends it; a new one can be made once that is done.
  void disconnect_remote();
  // Whether a remote is being made, or being ended.
  bool connecting() const { return connecting_.valid(); }
  bool disconnecting() const { return disconnecting_.valid(); }

  // Where the scene comes from: the back end's scene unless bound otherwise.
  void set_scene_source(SceneSource source) { scene_source_ = std::move(source); }
  // How a remote is made: `create_present_client` with interval 200 unless bound otherwise.
  void set_client_factory(ClientFactory factory) { client_factory_ = std::move(factory); }
  void set_key_sender(cam_wid::KeySender sender);

  const std::shared_ptr<engine::IGameObject>& camera() const { return camera_; }
  cam_wid::JumpPosBlock& jump_block() { return jump_block_; }
  const cam_wid::JumpPosBlock& jump_block() const { return jump_block_; }
  cam_wid::SlowMotionBlock* slow_block() const { return slow_block_.get(); }
  cam_wid::SlowMotionBlock* move_block() const { return move_block_.get(); }
  pres_client::IPresentClient* remote() const { return remote_.get(); }
  bool gliding() const { return interpolator_ != nullptr; }
  std::shared_ptr<m_inter::IMediaSource> slide_target() const { return slide_target_.lock(); }

  // The remote's lists as `connect_remote` publishes them.
  std::vector<std::string> jump_list() const;

  // Runs one remote command as it arrives ("jump_", "slow_", "move_"; others are dropped).
  void run_command(const pres_client::PresentCommand& command);

protected:
  void run_widgets() override;
  void every_frame() override;

private:
  engine::Scene* scene() const;
  void save_framing(const std::filesystem::path& folder) const;
  void load_framing(const std::filesystem::path& folder);
  void bind_context();
  void choose_camera(std::shared_ptr<engine::IGameObject> camera);
  void draw_slide_buttons();
  void scan_for_slide_target();
  void report_error(const std::string& message) const;
  // Takes a remote that has been made or ended meanwhile.
  void settle_remote();
  void adopt_remote(std::unique_ptr<pres_client::IPresentClient> remote);

  std::shared_ptr<engine::IGameObject> camera_;
  std::unique_ptr<cam_wid::Interpolator> interpolator_;
  cam_wid::JumpPosBlock jump_block_;
  std::unique_ptr<cam_wid::SlowMotionBlock> slow_block_;
  std::unique_ptr<cam_wid::SlowMotionBlock> move_block_;
  std::unique_ptr<pres_client::IPresentClient> remote_;
  std::weak_ptr<m_inter::IMediaSource> slide_target_;
  std::function<void()> scan_slide_target_;
  std::int64_t scan_interval_us_ = 1'000'000;
  std::int64_t last_scan_ns_;
  SceneSource scene_source_;
  ClientFactory client_factory_;
  UIMailbox::Token mail_token_;
  // Last, so that a widget going away first waits for the workers, which touch none of the members above.
  std::future<std::unique_ptr<pres_client::IPresentClient>> connecting_;
  std::future<void> disconnecting_;
};

} // namespace ostrel::kelvo
