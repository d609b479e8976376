#pragma once
// The selection tasks: the editor's selection, the pointer over the scene display and the gizmo mode, handed
// to the editor pipe's selection filter and move gizmo. The filter reads the pointer through three callbacks,
// installed the first time an object is selected or the pick button is reported.
//
// Thread rules: main thread only; the filter calls the callbacks on the main loop, so the flags take no lock.
// The callbacks point into this object, which takes them back when it goes.

#include <array>
#include <functional>
#include <memory>

#include "app/ui/app_service.h"

namespace ostrel::kelvo::ui {

// A getter that is true exactly when `flag` is true and was false at its previous call (false at first), so a
// flag held down over many calls counts once.
std::function<bool()> once_per_press(const bool& flag);

class SelectionTasks final : public ISelectionTasks {
public:
  explicit SelectionTasks(AppBackend* backend) : backend_(backend) {}
  // Takes the callbacks back from the editor pipe, which outlives these tasks.
  ~SelectionTasks() override;
  SelectionTasks(const SelectionTasks&) = delete;
  SelectionTasks& operator=(const SelectionTasks&) = delete;

  void select(const std::shared_ptr<engine::IGameObject>& object) override;
  std::shared_ptr<engine::IGameObject> get_selected() override;
  void set_pick_position(const std::array<unsigned, 2>& position) override { pick_position_ = position; }
  void set_pick_button(bool down) override;
  void set_drag_button(bool down) override { drag_button_ = down; }
  void set_gizmo_translate() override;
  void set_gizmo_rotate() override;
  void set_gizmo_scale() override;
  bool is_gizmo_translate() override;
  bool is_gizmo_rotate() override;
  bool is_gizmo_scale() override;

private:
  void init_callbacks_();

  AppBackend* backend_;
  std::array<unsigned, 2> pick_position_{0, 0};
  bool pick_button_ = false;
  bool drag_button_ = false;
  bool callbacks_installed_ = false;
};

} // namespace ostrel::kelvo::ui
