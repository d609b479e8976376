#pragma once
// The creation tasks: primitives, lights and empty objects added to the scene at the root, the skybox and
// 3D-import pop-ups, and a media player put on an object.
//
// Thread rules: main thread only.

#include <functional>
#include <memory>
#include <string>

#include "app/ui/app_service.h"
#include "app/ui/ui_base.h"

namespace ostrel::kelvo {

class CreationTasks final : public ui::ICreation {
public:
  explicit CreationTasks(AppBackend* backend) : backend_(backend) {}

  void set_ui_base(std::weak_ptr<IContextBase> base) { ui_base_ = std::move(base); }

  void add_cube() override;
  void add_sphere() override;
  void add_cone() override;
  void add_plane() override;
  void add_direction_light() override;
  void add_spot_light() override;
  void add_point_light() override {}
  void add_game_object() override;
  void add_camera() override {}
  void add_screen() override {}
  void open_skybox_popup() override;
  void open_import_3d_popup() override;
  std::shared_ptr<engine::VideoPlayerComponent> add_player_to_object(const std::shared_ptr<engine::IGameObject>& object,
                                                                     std::shared_ptr<media::IMediaSource> source,
                                                                     bool play) override;

private:
  AppBackend* backend_;
  std::weak_ptr<IContextBase> ui_base_;
};

// Queues the pop-up `make` makes on the base's queue; nothing when the base is gone or `make` is empty.
void queue_task_popup(const std::weak_ptr<IContextBase>& ui_base,
                      const std::function<std::unique_ptr<IPopUp>(IContextBase&)>& make);
// For a task's work on another thread: shows a failure in an "error" pop-up on the base's queue; does nothing
// when the base is gone.
std::function<void(const std::string&)> task_error_report(const std::weak_ptr<IContextBase>& ui_base);

} // namespace ostrel::kelvo
