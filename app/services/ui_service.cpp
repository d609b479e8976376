/*
 * Turns requests of the back end into calls on the base: boxes are wrapped as pop-ups and pushed
 * on its queue, and layout changes pass straight through. Saving and loading walk the layout
 * manager's widgets, handing each the same folder path. Saving makes sure that the folder exists
 * before the first widget's save step runs, while loading leaves a missing folder to the widgets.
 */
#include "app/services/ui_service.h"

#include <stdexcept>

#include <fmt/format.h>

#include "app/ui/notification_popups.h"
#include "base/logger.h"

namespace ostrel::kelvo::ui {
namespace {

namespace fs = std::filesystem;

auto log() { return utils::get_logger(); }

} // namespace

UIService::UIService(IContextBase* base, CreateDirectories create_directories)
    : base_(base), create_directories_(std::move(create_directories)) {
  // An empty function, which the default nullptr gives, would throw std::bad_function_call on the
  // first save into a missing folder, so the file system's own maker takes its place.
  if (!create_directories_) {
    create_directories_ = [](const fs::path& folder) { return fs::create_directories(folder); };
  }
}

void UIService::show_input_box(const InputBoxInfo& info, std::function<void(std::vector<std::string>)> on_result) {
  base_->popup_context().push(std::make_unique<InputBoxPopUp>(info, std::move(on_result)));
}

void UIService::enter_presentation_layout() { base_->enter_presentation_layout(); }

void UIService::leave_presentation_layout() { base_->leave_presentation_layout(); }

void UIService::show_notification(const NotificationInfo& info, std::function<void(bool)> on_answer) {
  base_->popup_context().push(std::make_unique<NotificationBox>(info, std::move(on_answer)));
}

void UIService::select_file(const FileSelectCreateInfo&) {
  log()->error("UIService Impl Not Currently Handling Select File");
}

void UIService::save_widgets(std::string_view folder) {
  const fs::path path{std::string(folder)};
  // Errors other than "not found" are the file system's own.
  if (!fs::exists(path)) {
    // A folder that someone else made in between is as good as one made here.
    if (!create_directories_(path) && !fs::is_directory(path)) {
      const std::string message = fmt::format("Cannot Create Directory for UI {}", folder);
      log()->error(message);
      throw std::runtime_error(message);
    }
    log()->info("Directory Created {}", folder);
  }
  log()->info("Saving Workspace for UI {}", folder);
  // An exception from one widget ends the loop and reaches the caller: the widgets before it have
  // run their save step, those after it have not.
  for (const auto& widget : base_->layout_manager().get_widgets()) {
    log()->debug("Save Widget {}", widget->get_name());
    widget->save(path);
  }
}

void UIService::load_widgets(std::string_view folder) {
  log()->info("Loading Workspace for UI {}", folder);
  const fs::path path{std::string(folder)};
  for (const auto& widget : base_->layout_manager().get_widgets()) {
    widget->load(path);
  }
}

} // namespace ostrel::kelvo::ui
