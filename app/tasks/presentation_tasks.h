#pragma once
// The presentation tasks: the editor pipe's external window and MP4 recording started and stopped, or the
// pop-up that makes one offered. `is_active` tells the Presentation menu to offer the stop entries: true while a
// recording of the editor pipe runs (or is still opening, or paused), whoever started it.
//
// Thread rules: main thread only.

#include <memory>

#include "app/ui/app_service.h"
#include "app/ui/ui_base.h"

namespace ostrel::kelvo {

class ModificationTasks;

class PresentationTasks final : public ui::IPresentation {
public:
  PresentationTasks(AppBackend* backend, ModificationTasks* modification)
      : backend_(backend), modification_(modification) {}

  void set_ui_base(std::weak_ptr<IContextBase> base) { ui_base_ = std::move(base); }

  void start_virtual_camera() override;
  void start_present_to_window() override;
  void start_recording() override;
  void stop_present_to_window() override;
  void stop_virtual_camera() override;
  void stop_recording() override;
  bool is_active() override;

private:
  std::shared_ptr<engine::PipeComponent> editor_pipe() const;

  AppBackend* backend_;
  ModificationTasks* modification_;
  std::weak_ptr<IContextBase> ui_base_;
};

} // namespace ostrel::kelvo
