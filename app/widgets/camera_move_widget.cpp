/*
 * Runs the camera console as two paths: the drawn controls, and a per-frame update that also works
 * when nothing is drawn. The update takes finished remotes, runs their commands, ticks the slow
 * motions, looks for the slide source and finally steps the glide. The jump block shares the
 * widget's interpolator pointer, so a glide lives in one place whoever plays it. Remotes pass
 * through two futures, one for making and one for ending, which are polled and never waited for on
 * the interface thread. Saving and loading treat points and camera framing as separate files, so
 * trouble reading or writing one is reported and the other still handled.
 */
#include "app/widgets/camera_move_widget.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <list>

#include <imgui.h>

#include "app/ui/path_join.h"
#include "app/ui/ui_constants.h"
#include "app/widgets/scene_collect.h"
#include "app/workspace/model/app_backend.h"
#include "backend/device/input_codes.h"
#include "base/logger.h"
#include "engine/engine_clock.h"
#include "engine/surface_component.h"
#include "engine/video_player_component.h"
#include "frames/media_interfaces.h"
#include "network/present_factory.h"

namespace ostrel::kelvo {

// [SECTION] Connecting options

namespace cam_wid {

OptionsPopUp::OptionsPopUp(std::vector<std::string> choices, std::function<void(std::string_view)> on_choice)
    : IPopUp("Connecting Options", true), choices_(std::move(choices)), on_choice_(std::move(on_choice)) {}

void OptionsPopUp::exec_code() {
  for (const std::string& choice : choices_) {
    if (ImGui::Selectable(choice.c_str(), false)) {
      on_choice_(choice);
      close();
    }
  }
}

namespace {
// The address in a remote's connect hint (its first word holding "://"), empty when it has none.
std::string address_in(std::string_view hint) {
  std::size_t start = 0;
  while (start < hint.size()) {
    const auto end = std::min(hint.find(' ', start), hint.size());
    const auto word = hint.substr(start, end - start);
    if (word.find("://") != std::string_view::npos) {
      return std::string(word);
    }
    start = end + 1;
  }
  return {};
}

// The "info" pop-up of the connect hint, with its address also in a read-only field ("##copy") that can be
// selected and copied, so that nobody types the token by hand.
class AddressPopUp : public IPopUp {
public:
  // `address_` is read from the member `hint_`, not from the parameter, which has been moved from
  // by then. This needs `hint_` to be declared before `address_`.
  explicit AddressPopUp(std::string hint)
      : IPopUp(std_popups::info_title(0), true), hint_(std::move(hint)), address_(address_in(hint_)) {}

protected:
  void exec_code() override {
    ImGui::TextUnformatted(hint_.c_str(), hint_.c_str() + hint_.size());
    if (!address_.empty()) {
      // The field is as wide as the address plus the padding on both sides and 2 pixels to spare,
      // so the whole address shows without scrolling.
      ImGui::SetNextItemWidth(ImGui::CalcTextSize(address_.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x + 2);
      // Read-only: the buffer is never written, its terminator included.
      ImGui::InputText("##copy", address_.data(), address_.size() + 1,
                       ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
    }
    if (ImGui::Button("OK")) {
      close();
    }
  }

private:
  std::string hint_;
  std::string address_;
};
} // namespace

} // namespace cam_wid

// [SECTION] Widget

namespace {

// Fields end where the longest label still fits to their right: ImGui's own width, two thirds of the window,
// leaves a narrow column too little room and cuts the labels. A window too narrow for both keeps ImGui's width.
// Each window (the item view is a child) has its own.
class LabelRoom {
public:
  LabelRoom() {
    const float room = ImGui::CalcTextSize("Custom Duration (ms)").x + ImGui::GetStyle().ItemInnerSpacing.x;
    const float field = ImGui::GetContentRegionAvail().x - room;
    // A width of 0 selects ImGui's default. With a 13 pixel font the limit is 78: 300 pixels of
    // space less 150 for the label gives a field of 150, while 200 less 150 gives 50 and falls
    // back to the default.
    ImGui::PushItemWidth(field >= 6.0F * ImGui::GetFontSize() ? field : 0.0F);
  }
  ~LabelRoom() { ImGui::PopItemWidth(); }
  // A copy would pop the item width a second time for a single push.
  LabelRoom(const LabelRoom&) = delete;
  LabelRoom& operator=(const LabelRoom&) = delete;
};

} // namespace

// `jump_block_` gets the widget's own `interpolator_`, which is declared before it and so outlives
// it. Starting `last_scan_ns_` at the current time puts the first slide source scan one interval
// after construction.
CameraMove2Widget::CameraMove2Widget(std::string_view name)
    : WidgetInterface(name), jump_block_(interpolator_), scan_slide_target_([this] { scan_for_slide_target(); }),
      last_scan_ns_(engine::clock_now_ns()) {}

CameraMove2Widget::~CameraMove2Widget() = default;

void CameraMove2Widget::set_key_sender(cam_wid::KeySender sender) { jump_block_.set_key_sender(std::move(sender)); }

engine::Scene* CameraMove2Widget::scene() const {
  if (scene_source_) {
    return scene_source_();
  }
  return app_service() ? &app_service()->get_backend().get_scene_model().get_scene() : nullptr;
}

// Called from every entry that may come first, since the pop-up context may not be there yet at
// construction. The mailbox is opened once, the first time a context exists; the jump block is
// given the current context on each call.
void CameraMove2Widget::bind_context() {
  if (!mail_token_ && popup_context() != nullptr) {
    mail_token_ = popup_context()->mailbox().open();
  }
  jump_block_.set_popup_context(popup_context());
}

void CameraMove2Widget::choose_camera(std::shared_ptr<engine::IGameObject> camera) {
  camera_ = std::move(camera);
  jump_block_.set_camera(camera_);
  jump_block_.set_app_service(app_service());
  // Fresh blocks stop any slow motion; a running glide goes on, now into this camera.
  slow_block_ = std::make_unique<cam_wid::SlowMotionBlock>(camera_);
  move_block_ = std::make_unique<cam_wid::SlowMotionBlock>(camera_);
}

void CameraMove2Widget::run_widgets() {
  bind_context();
  const LabelRoom room;
  if (jump_block_.save_folder().empty() && app_service()) {
    jump_block_.set_save_folder(app_service()->get_default_dir().string());
  }
  engine::Scene* current = scene();
  // Only an empty choice is filled in, with the first camera collected, so a camera picked by the
  // user is not replaced here.
  if (!camera_ && current != nullptr) {
    const ObjectList cameras = collect_camera_objects(*current);
    if (!cameras.empty()) {
      utils::get_logger()->info("Selecting {} as Default Camera in Cam Move", cameras.front()->name());
      choose_camera(cameras.front());
    }
  }
  if (ImGui::BeginCombo(ui::field_label("Selected Camera", 6.0F * ImGui::GetFontSize()).c_str(),
                        camera_ ? camera_->name().c_str() : "")) {
    if (current != nullptr) {
      int row = 0;
      for (const auto& object : collect_camera_objects(*current)) {
        // The row number keeps the ImGui ids apart when two cameras have the same name.
        ImGui::PushID(row++);
        if (ImGui::Selectable(object->name().c_str(), false)) {
          choose_camera(object);
        }
        ImGui::PopID();
      }
    }
    ImGui::EndCombo();
  }
  if (!camera_) {
    return;
  }
  if (connecting()) {
    ImGui::TextUnformatted("connecting...");
  } else if (disconnecting()) {
    ImGui::TextUnformatted("disconnecting...");
  } else if (remote_) {
    cam_wid::push_red_button_colours();
    const bool pressed = ImGui::Button("Disconnect Mobile Remote");
    // The count must match the colours pushed above, and they are popped before the click is
    // handled so that nothing drawn later turns red.
    ImGui::PopStyleColor(3);
    if (pressed) {
      disconnect_remote();
    }
  } else if (ImGui::Button("Connect Mobile") && popup_context() != nullptr) {
    // The choice comes back through the widget's mailbox, so a widget gone meanwhile is never called.
    auto address = mail_token_.address();
    popup_context()->push(std::make_unique<cam_wid::OptionsPopUp>(
        pres_client::connection_modes(), [this, address](std::string_view mode) {
          address.post([this, chosen = std::string(mode)] { connect_remote(chosen); });
        }));
  }
  ImGui::Separator();
  // The child leaves one row of the window free below it. The inner braces end `child_room` before
  // `EndChild`, because its width must be popped in the window where it was pushed.
  ImGui::BeginChild("item view", ImVec2(0, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing()),
                    false);
  {
    const LabelRoom child_room;
    ImGui::Spacing();
    draw_slide_buttons();
    ImGui::Spacing();
    if (ImGui::BeginTabBar("##Tabs")) {
      if (ImGui::BeginTabItem("Jump Positions")) {
        jump_block_.draw();
        ImGui::EndTabItem();
      }
      if (ImGui::BeginTabItem("Slow Motion")) {
        if (slow_block_) {
          slow_block_->draw();
        }
        ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
    }
  }
  ImGui::EndChild();
}

void CameraMove2Widget::draw_slide_buttons() {
  // The lock keeps the source alive for this call. When it has gone or takes no input, the buttons
  // are left out altogether.
  auto target = slide_target_.lock();
  if (!target) {
    return;
  }
  auto input = target->get_input();
  if (!input || *input == nullptr) {
    return;
  }
  if (ImGui::Button("Prev")) {
    (*input)->key_input(static_cast<int>(input::Key_code::Left));
    utils::get_logger()->debug("Prev Arrow");
  }
  ImGui::SameLine();
  if (ImGui::Button("Next")) {
    (*input)->key_input(static_cast<int>(input::Key_code::Right));
    utils::get_logger()->debug("Next Arrow");
  }
  ImGui::Separator();
}

std::vector<std::string> CameraMove2Widget::jump_list() const {
  std::vector<std::string> list{"Prev", "Next"};
  for (const auto& point : jump_block_.points()) {
    list.push_back(point.name);
  }
  return list;
}

void CameraMove2Widget::connect_remote(std::string_view mode) {
  bind_context();
  // One future holds the remote being made. Assigning a new one over a running `std::async` would
  // block this thread until the old worker ended, so a second request is refused.
  if (connecting()) {
    utils::get_logger()->warn("Mobile remote not connected: the previous one is still being made");
    return;
  }
  // Read here because the worker gets only copies and moved values, with no access to the widget
  // or its services.
  std::string user;
  if (app_service()) {
    user = app_service()->user_profile().get_user_name().value_or("");
  }
  // If there is a remote, this fills `disconnecting_`, which then moves into the new worker. An
  // ending begun earlier is handed over in the same way, so the wait covers both cases and only
  // "connecting..." shows.
  disconnect_remote();
  // The old remote is gone before the new one is made (the local one holds its port).
  connecting_ = std::async(std::launch::async, [ending = std::move(disconnecting_), factory = client_factory_,
                                                user = std::move(user), mode = std::string(mode)] {
    if (ending.valid()) {
      ending.wait();
    }
    return factory ? factory(user, mode) : pres_client::create_present_client(user, mode, 200);
  });
  settle_remote();
}

void CameraMove2Widget::disconnect_remote() {
  if (!remote_) {
    return;
  }
  // Moving the remote out empties `remote_` at once, so no more commands are taken from it.
  // `disconnecting_` is free here: the connect that made this remote took any earlier ending with
  // it, so the assignment doesn't block.
  disconnecting_ = std::async(std::launch::async, [remote = std::move(remote_)]() mutable { remote.reset(); });
  settle_remote();
}

void CameraMove2Widget::settle_remote() {
  // A zero wait only asks whether the worker is done. `get` then empties the future, which is what
  // turns `connecting()` and `disconnecting()` false again.
  constexpr auto now = std::chrono::seconds(0);
  if (disconnecting_.valid() && disconnecting_.wait_for(now) == std::future_status::ready) {
    disconnecting_.get();
  }
  if (!connecting_.valid() || connecting_.wait_for(now) != std::future_status::ready) {
    return;
  }
  // `get` rethrows here what the worker threw, so failures in making the remote and in adopting it
  // end the same way: no remote, and an error shown.
  try {
    adopt_remote(connecting_.get());
  } catch (const std::exception& e) {
    remote_.reset();
    report_error(e.what());
  }
}

void CameraMove2Widget::adopt_remote(std::unique_ptr<pres_client::IPresentClient> remote) {
  remote_ = std::move(remote);
  if (!remote_) {
    return;
  }
  const auto jumps = jump_list();
  const auto moves = cam_wid::SlowMotionBlock::move_names();
  const auto slows = cam_wid::SlowMotionBlock::slow_names();
  // The online remote sends the lists on its own task: a relay that fails then is told in an error box.
  if (popup_context() != nullptr) {
    remote_->set_failure_report(std_popups::error_relay(*popup_context()));
  }
  remote_->publish_lists(std::list<std::string>(jumps.begin(), jumps.end()),
                         std::list<std::string>(moves.begin(), moves.end()),
                         std::list<std::string>(slows.begin(), slows.end()));
  if (popup_context() != nullptr) {
    popup_context()->push(std::make_unique<cam_wid::AddressPopUp>(remote_->connect_hint()));
  }
}

void CameraMove2Widget::run_command(const pres_client::PresentCommand& command) {
  const std::string& text = command.command;
  // Each known prefix is five characters long, so "slow_Next" splits into "slow_" and "Next". A
  // text of exactly five characters passes with an empty name.
  if (text.size() < 5) {
    return;
  }
  const std::string_view prefix(text.data(), 5);
  const std::string name = text.substr(5);
  if (prefix == "jump_") {
    // Jumps go by the command's index; the text after the prefix is not used.
    jump_block_.remote_jump(slide_target_, command.index);
  } else if (prefix == "slow_") {
    // "Next" and "Prev" step the slides in addition to being passed to the slow block below.
    if (name == "Next" || name == "Prev") {
      jump_block_.slide_key(slide_target_, name == "Next");
    }
    if (slow_block_) {
      slow_block_->tick_slow(name);
    }
  } else if (prefix == "move_") {
    if (move_block_) {
      move_block_->tick_timed(name);
    }
  }
}

void CameraMove2Widget::every_frame() {
  bind_context();
  // Settling comes before the commands, so a remote adopted in this frame is asked for its
  // commands in this frame too.
  settle_remote();
  if (remote_) {
    for (const auto& command : remote_->take_commands()) {
      run_command(command);
    }
  }
  // Testing one block is enough, since `choose_camera` is the only place that makes them and it
  // makes both.
  if (slow_block_) {
    slow_block_->tick_slow();
    move_block_->tick_timed();
  }
  const std::int64_t now = engine::clock_now_ns();
  // The interval is in microseconds and the clock in nanoseconds: 1,000,000 * 1000 is one second
  // between scans, which keeps the walk over the scene out of most frames.
  if (last_scan_ns_ + scan_interval_us_ * 1000 < now) {
    scan_slide_target_();
    last_scan_ns_ = now;
  }
  if (interpolator_) {
    // The step that passes the end still writes the final transform; the glide is dropped in the
    // next frame. Running after the slow motions, a glide has the last word on the camera.
    if (interpolator_->is_finished()) {
      interpolator_.reset();
    } else if (camera_) {
      cam_wid::set_camera_transform(*camera_, interpolator_->step());
    }
  }
}

void CameraMove2Widget::scan_for_slide_target() {
  engine::Scene* current = scene();
  if (current == nullptr) {
    return;
  }
  std::shared_ptr<engine::IGameObject> primary;
  current->for_each_pre_order([&primary](const std::shared_ptr<engine::IGameObject>& object) {
    if (auto* surface = object->find_component<SurfaceComponent>(); surface && surface->is_primary()) {
      // The walk doesn't stop at a match, so with several primary surfaces the last one in
      // pre-order is used.
      primary = object;
    }
  });
  if (!primary) {
    return;
  }
  const auto player = primary->get_component<engine::VideoPlayerComponent>();
  if (!player) {
    return;
  }
  const auto media_player = player->get_media_player();
  if (!media_player) {
    return;
  }
  auto source = std::dynamic_pointer_cast<m_inter::IMediaSource>(media_player->get_media_source().lock());
  // When any link on the way is absent the earlier target stays. It is held weakly, so it lapses
  // by itself once its source is destroyed.
  if (source) {
    slide_target_ = source;
  }
}

void CameraMove2Widget::save(const std::filesystem::path& folder) {
  try {
    jump_block_.write_camera_points(ui::path_join(folder.string(), cam_wid::camera_points_file_name));
  } catch (const std::exception& e) {
    report_error(e.what());
  }
  save_framing(folder);
}

// The scene file leaves the editor's camera out, so its framing is kept here with the points.
void CameraMove2Widget::save_framing(const std::filesystem::path& folder) const {
  const engine::Scene* current = scene();
  if (current == nullptr) {
    return;
  }
  cam_wid::CamPoints framing;
  for (const auto& camera : collect_camera_objects(*current)) {
    cam_wid::CamPoint point;
    // Only the transform part is assigned through the base; the name, by which loading finds the
    // camera again, is set separately.
    static_cast<cam_wid::CamTransform&>(point) = cam_wid::camera_transform(*camera);
    point.name = camera->name();
    framing.push_back(std::move(point));
  }
  try {
    cam_wid::write_camera_points_file(ui::path_join(folder.string(), cam_wid::camera_framing_file_name), framing);
  } catch (const std::exception& e) {
    report_error(e.what());
  }
}

void CameraMove2Widget::load_framing(const std::filesystem::path& folder) {
  const std::filesystem::path file = ui::path_join(folder.string(), cam_wid::camera_framing_file_name);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  // A folder without framing is normal and passes silently. Other status errors don't give a
  // regular file type, so they end in the report below.
  if (status.type() == std::filesystem::file_type::not_found) {
    return;
  }
  engine::Scene* current = scene();
  try {
    // Only a file is opened: a FIFO of that name would wait for a writer.
    if (!std::filesystem::is_regular_file(status)) {
      throw std::runtime_error("it is not a regular file");
    }
    // The whole file is read before any camera is changed, and before the scene is checked, so a
    // bad file moves nothing and is reported even without a scene.
    const cam_wid::CamPoints framing = cam_wid::read_camera_points_file(file);
    if (current == nullptr) {
      return;
    }
    const ObjectList cameras = collect_camera_objects(*current);
    for (const cam_wid::CamPoint& point : framing) {
      for (const auto& camera : cameras) {
        if (camera->name() == point.name) {
          cam_wid::set_camera_transform(*camera, point);
          break;
        }
      }
    }
  } catch (const std::exception& e) {
    report_error("Camera framing not loaded from " + file.string() + ": " + e.what());
  }
}

void CameraMove2Widget::load(const std::filesystem::path& folder) {
  const std::filesystem::path file = ui::path_join(folder.string(), cam_wid::camera_points_file_name);
  std::error_code ec;
  const bool present = std::filesystem::exists(file, ec);
  // Absence leaves the current points alone. Any other failure to look the file up goes to the
  // caller as an exception, and the framing is then not loaded; a file that is found but can't be
  // read is only reported.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw std::filesystem::filesystem_error("exists", file, ec);
  }
  if (present) {
    try {
      jump_block_.read_camera_points(file);
    } catch (const std::exception& e) {
      report_error("Camera points not loaded from " + file.string() + ": " + e.what());
    }
  }
  load_framing(folder);
}

void CameraMove2Widget::report_error(const std::string& message) const {
  // The message is passed as an argument, not as the format, so braces in a file's text or path
  // are logged as they are. Without a pop-up context the log is the only report.
  utils::get_logger()->error("{}", message);
  if (popup_context() != nullptr) {
    popup_context()->push(std_popups::make_info_popup(message, 2));
  }
}

} // namespace ostrel::kelvo
