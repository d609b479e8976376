#pragma once
// The user-interface service: how the back end talks to the user interface without knowing it. Notification
// and input boxes go on the base's pop-up queue (shown from the next frame on, one at a time), the presentation
// layout is switched on the base, and the widgets' state is saved into and loaded from a workspace's
// user-interface folder.
//
// Thread rules: main thread only; no lock.

#include <filesystem>
#include <functional>

#include "app/ui/ui_base.h"
#include "app/workspace/model/ui_service.h"

namespace ostrel::kelvo::ui {

class UIService final : public IService {
public:
  using CreateDirectories = std::function<bool(const std::filesystem::path&)>;

  // `base` must outlive the service. `create_directories` makes a folder with its parents and tells whether it
  // made one (std::filesystem's by default).
  explicit UIService(IContextBase* base, CreateDirectories create_directories = nullptr);

  void show_input_box(const InputBoxInfo& info, std::function<void(std::vector<std::string>)> on_result) override;
  void enter_presentation_layout() override;
  void leave_presentation_layout() override;
  void show_notification(const NotificationInfo& info, std::function<void(bool)> on_answer) override;
  // File selection goes through the application service: this only logs.
  void select_file(const FileSelectCreateInfo& request) override;
  // Makes the folder when missing (std::runtime_error "Cannot Create Directory for UI {}" when nothing could be
  // made; the file system's errors otherwise), then runs every widget's save step with it.
  void save_widgets(std::string_view folder) override;
  // Every widget's load step; each widget handles its own missing files.
  void load_widgets(std::string_view folder) override;

private:
  IContextBase* base_;
  CreateDirectories create_directories_;
};

} // namespace ostrel::kelvo::ui
