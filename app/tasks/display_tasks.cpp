/*
 * Forwards the scene display's calls to the application service, keeping no selection or pointer
 * state of its own. The scene comes from the back end's scene model, while selection, pointer and
 * gizmo calls pass through one private accessor to the hub's selection tasks, so other users of
 * that hub share the same state.
 */
#include "app/tasks/display_tasks.h"

#include "app/workspace/model/app_backend.h"

namespace ostrel::kelvo {
namespace {

class ServiceDisplayTasks final : public IDisplayTasks {
public:
  explicit ServiceDisplayTasks(std::shared_ptr<IAppService> service) : service_(std::move(service)) {}

  engine::Scene* get_scene() override { return &service_->get_backend().get_scene_model().get_scene(); }
  void select(const std::shared_ptr<engine::IGameObject>& object) override { selection().select(object); }
  void set_pick_position(const std::array<unsigned, 2>& position) override { selection().set_pick_position(position); }
  void set_pick_button(bool down) override { selection().set_pick_button(down); }
  void set_drag_button(bool down) override { selection().set_drag_button(down); }
  void set_gizmo_translate() override { selection().set_gizmo_translate(); }
  void set_gizmo_rotate() override { selection().set_gizmo_rotate(); }
  void set_gizmo_scale() override { selection().set_gizmo_scale(); }
  bool is_gizmo_translate() override { return selection().is_gizmo_translate(); }
  bool is_gizmo_rotate() override { return selection().is_gizmo_rotate(); }
  bool is_gizmo_scale() override { return selection().is_gizmo_scale(); }

private:
  // Fetched anew on each call, since the reference points into the service.
  ui::ISelectionTasks& selection() { return service_->action_tasks().selection(); }

  // Shared ownership keeps the service alive for as long as the display holds these tasks.
  std::shared_ptr<IAppService> service_;
};

} // namespace

std::shared_ptr<IDisplayTasks> make_display_tasks(std::shared_ptr<IAppService> service) {
  return std::make_shared<ServiceDisplayTasks>(std::move(service));
}

} // namespace ostrel::kelvo
