#include "app/services/app_service_impl.h"

#include "app/ui/popup.h"
#include "app/ui/ui_base.h"
#include "app/workspace/model/app_backend.h"
#include "base/logger.h"

namespace ostrel::kelvo {
namespace {

auto log() { return utils::get_logger(); }

// In lines short enough for the smallest editor window, where the box is drawn whole.
constexpr const char* no_chooser_message = "No file chooser was found on this desktop\n"
                                           "(neither the desktop portal, zenity nor kdialog).\n"
                                           "Type the path into its field instead, or install the\n"
                                           "package zenity (sudo apt-get install zenity) to choose\n"
                                           "files and folders.";

// Stands in until the widget set gives its workspace pop-ups.
class NoWorkspaceTasks final : public ui::IWorkspace {
public:
  void open_load_workspace_popup() override { missing(); }
  void open_save_workspace_popup() override { missing(); }
  void open_export_subgroup_popup() override { missing(); }
  void open_import_subgroup_popup() override { missing(); }
  void set_ui_base(std::weak_ptr<IContextBase>) override {}

private:
  static void missing() { log()->warn("Workspace Pop-ups Not Available"); }
};

} // namespace

AppServiceImpl::AppServiceImpl(AppBackend& backend, std::shared_ptr<ui_context::InputHandler> input,
                               std::unique_ptr<ui::IWorkspace> workspace, std::unique_ptr<FileExplorer> explorer)
    : backend_(&backend), input_(std::move(input)), tasks_(backend_, this), profile_(backend_),
      workspace_(workspace ? std::move(workspace) : std::make_unique<NoWorkspaceTasks>()),
      explorer_(explorer ? std::move(explorer) : std::make_unique<FileExplorer>()) {}

AppServiceImpl::~AppServiceImpl() = default;

void AppServiceImpl::set_ui_base(const std::weak_ptr<IContextBase>& base) {
  workspace_->set_ui_base(base);
  tasks_.set_ui_base(base);
  ui_base_ = base;
}

std::filesystem::path AppServiceImpl::get_default_dir() { return backend_->get_default_path(); }

void AppServiceImpl::set_default_dir(const std::filesystem::path& folder) { backend_->set_default_dir(folder); }

std::optional<std::filesystem::path> AppServiceImpl::get_workspace_paths() { return backend_->get_tool_ui_dir(); }

bool AppServiceImpl::select_file(const ui::FileSelectCreateInfo& request,
                                 const std::function<void(ui::FileRetInfo&&)>& on_chosen) {
  // The explorer copies these into the request it opens; while a dialog is open they only shape the next one.
  explorer_->set_filters(request.filters);
  explorer_->set_save_mode(request.is_file);
  explorer_->set_select_kind(request.file_type);
  explorer_->set_title(request.title);
  explorer_->set_default_folder(request.default_folder ? *request.default_folder
                                                       : std::filesystem::path(backend_->get_default_path()));
  explorer_->set_callback([on_chosen](const std::optional<std::string>& path) {
    if (path && on_chosen) {
      on_chosen(ui::FileRetInfo{true, "OK", *path});
    }
    log()->debug("File Run Over");
  });
  // Without any chooser the user is told so, and what to install, instead of the button doing nothing: over the
  // pop-up that asked, which is back after it. The box is pushed on the user-interface thread, and only while the
  // queue lives.
  std::function<void()> on_missing;
  if (auto base = ui_base_.lock()) {
    PopupContext* popups = &base->popup_context();
    on_missing = [popups, address = popups->address()] {
      address.post([popups] { popups->push_over(std_popups::make_info_popup(no_chooser_message, 1)); });
    };
  }
  explorer_->set_no_chooser_callback(std::move(on_missing));
  // One dialog at a time (the explorer logs a refusal): a second request would otherwise take over the first
  // one's answer.
  return explorer_->open();
}

bool AppServiceImpl::is_full_screen() { return input_ && input_->is_full_screen(); }

void AppServiceImpl::set_presentation_mode(bool on) {
  if (auto base = ui_base_.lock()) {
    if (on) {
      base->enter_presentation_mode();
    } else {
      base->leave_presentation_mode();
    }
  }
  if (input_) {
    input_->set_full_screen(on);
  }
}

} // namespace ostrel::kelvo
