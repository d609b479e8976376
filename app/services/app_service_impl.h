#pragma once
// The application service: the back end, the default folder, the task hub, the user profile, the workspace
// tasks, the file dialog and presentation mode, for the editor's user interface. The user-interface context
// makes one while it starts, before the user-interface base exists, and gives it the base by weak reference
// once it does.
//
// Thread rules: main thread only; a file dialog's answer arrives on the dialog's worker thread. Without any
// desktop chooser, the base's pop-up queue gets a warning box that says so and names the package to install. The
// service ends an open dialog when it is destroyed, and that dialog's answer is then never delivered.

#include <memory>

#include "app/tasks/action_tasks.h"
#include "app/contexts/input_handler.h"
#include "app/ui/file_explorer.h"
#include "app/services/user_profile_service.h"

namespace ostrel::kelvo {

class AppServiceImpl final : public IAppService {
public:
  // `backend` must outlive the service. Without `workspace`, the workspace entries open nothing (the widget set
  // gives the real ones); without `explorer`, the desktop's own choosers are used.
  AppServiceImpl(AppBackend& backend, std::shared_ptr<ui_context::InputHandler> input,
                 std::unique_ptr<ui::IWorkspace> workspace = nullptr, std::unique_ptr<FileExplorer> explorer = nullptr);
  ~AppServiceImpl() override;
  AppServiceImpl(const AppServiceImpl&) = delete;
  AppServiceImpl& operator=(const AppServiceImpl&) = delete;

  // Once, when the user-interface base exists.
  void set_ui_base(const std::weak_ptr<IContextBase>& base);

  AppBackend& get_backend() override { return *backend_; }
  std::filesystem::path get_default_dir() override;
  void set_default_dir(const std::filesystem::path& folder) override;
  ui::IWorkspace& workspace_tasks() override { return *workspace_; }
  std::optional<std::filesystem::path> get_workspace_paths() override;
  ui::IActionTasks& action_tasks() override { return tasks_; }
  ui::IUserProfile& user_profile() override { return profile_; }
  bool select_file(const ui::FileSelectCreateInfo& request,
                   const std::function<void(ui::FileRetInfo&&)>& on_chosen) override;
  bool is_full_screen() override;
  void set_presentation_mode(bool on) override;

private:
  AppBackend* backend_;
  std::shared_ptr<ui_context::InputHandler> input_;
  ui::ActionTasks tasks_;
  ui::UserProfileService profile_;
  std::unique_ptr<ui::IWorkspace> workspace_;
  std::weak_ptr<IContextBase> ui_base_;
  // Last: destroyed first, so an open dialog ends before anything its answer could reach.
  std::unique_ptr<FileExplorer> explorer_;
};

} // namespace ostrel::kelvo
