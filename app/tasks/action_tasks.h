#pragma once
// The hub of the application service's task objects; each is built over the same back end.
//
// Thread rules: main thread only.

#include <memory>

#include "app/tasks/creation_tasks.h"
#include "app/tasks/modification_tasks.h"
#include "app/tasks/presentation_tasks.h"
#include "app/tasks/selection_tasks.h"
#include "app/tasks/settings_tasks.h"

namespace ostrel::kelvo::ui {

class ActionTasks final : public IActionTasks {
public:
  ActionTasks(AppBackend* backend, IAppService* service);
  ActionTasks(const ActionTasks&) = delete;
  ActionTasks& operator=(const ActionTasks&) = delete;

  // Given to the tasks that open pop-ups.
  void set_ui_base(const std::weak_ptr<IContextBase>& base);

  ICreation& creation() override { return creation_; }
  IObjectModification& modification() override { return modification_; }
  IPresentation& presentation() override { return presentation_; }
  ISettings& settings() override { return settings_; }
  ISelectionTasks& selection() override { return selection_; }
  void download_workspace() override {}

private:
  CreationTasks creation_;
  ModificationTasks modification_;
  PresentationTasks presentation_;
  SettingsTasks settings_;
  SelectionTasks selection_;
};

} // namespace ostrel::kelvo::ui
