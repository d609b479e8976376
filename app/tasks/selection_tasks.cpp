/*
 * Stores the pointer state the display reports and lets the editor pipe's filter read it back
 * through callbacks when it needs it. The selection and the gizmo mode are not kept here but
 * passed straight to the back end. The callbacks capture this object, so they are installed once
 * and the destructor removes them.
 */
#include "app/tasks/selection_tasks.h"

#include "base/logger.h"
#include "app/workspace/model/app_backend.h"

namespace ostrel::kelvo::ui {
namespace {

constexpr int gizmo_translate = 0;
constexpr int gizmo_scale = 1;
constexpr int gizmo_rotate = 2;

} // namespace

std::function<bool()> once_per_press(const bool& flag) {
  // `last` lives in the closure, so each getter counts presses separately; `flag` is held by
  // reference and must outlive it. Reads of false, true, true, false, true return false, true,
  // false, false, true.
  return [&flag, last = false]() mutable {
    const bool pressed = flag && !last;
    last = flag;
    return pressed;
  };
}

SelectionTasks::~SelectionTasks() {
  if (!callbacks_installed_) {
    return;
  }
  // A frame rendered after the service is gone (the editor pipe lives on in the scene) would call into freed
  // tasks; the filter skips empty callbacks.
  try {
    backend_->set_selection_callbacks(nullptr, nullptr, nullptr);
  } catch (const std::exception& e) {
    // An exception leaving a destructor would end the program, so it stops here.
    utils::get_logger()->error("Selection Callbacks Not Removed: {}", e.what());
  }
}

void SelectionTasks::init_callbacks_() {
  if (callbacks_installed_) {
    return;
  }
  backend_->set_selection_callbacks([this] { return pick_position_; }, [this] { return drag_button_; },
                                    once_per_press(pick_button_));
  // Set only once installation has returned: if that throws, the next call tries again.
  callbacks_installed_ = true;
}

void SelectionTasks::select(const std::shared_ptr<engine::IGameObject>& object) {
  backend_->select_object(object);
  init_callbacks_();
}

std::shared_ptr<engine::IGameObject> SelectionTasks::get_selected() { return backend_->get_selected_object(); }

void SelectionTasks::set_pick_button(bool down) {
  init_callbacks_();
  pick_button_ = down;
}

void SelectionTasks::set_gizmo_translate() { backend_->set_gizmo_mode(gizmo_translate); }
void SelectionTasks::set_gizmo_rotate() { backend_->set_gizmo_mode(gizmo_rotate); }
void SelectionTasks::set_gizmo_scale() { backend_->set_gizmo_mode(gizmo_scale); }
bool SelectionTasks::is_gizmo_translate() { return backend_->get_gizmo_mode() == gizmo_translate; }
bool SelectionTasks::is_gizmo_rotate() { return backend_->get_gizmo_mode() == gizmo_rotate; }
bool SelectionTasks::is_gizmo_scale() { return backend_->get_gizmo_mode() == gizmo_scale; }

} // namespace ostrel::kelvo::ui
