/*
 * Builds the editor's parts around a window service and runs the engine's loop. Input callbacks
 * pass from the user-interface context through a small adapter to the service, while the window's
 * close request goes straight to the back end. The callbacks hold `this` without owning it, so the
 * order of set-up and teardown matters.
 */
#include "app/app_controller.h"

#include <system_error>

#include "app/config/default_dir_config.h"

namespace ostrel::kelvo {

namespace {

// Does not own the service: the controller's shared pointer, its first member, keeps it alive
// beyond the context.
class SurfaceInpHandler final : public ui_context::InputHandler {
public:
  explicit SurfaceInpHandler(IWindowService* service) : service_(service) {}
  void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) override {
    service_->set_input_callbacks(callbacks);
  }
  bool is_full_screen() override { return service_->is_full_screen(); }
  void set_full_screen(bool on) override { service_->set_full_screen(on); }

private:
  IWindowService* service_;
};

} // namespace

AppController::AppController(const std::shared_ptr<IWindowService>& window_service_, const StartConfig& config)
    : AppController(window_service_, config.workspace_path, {}) {}

AppController::AppController(const std::shared_ptr<IWindowService>& window_service_,
                             const std::optional<std::filesystem::path>& workspace_path, UIContext::Parts parts)
    : window_service(window_service_), backend(&engine, std::make_unique<AppDefaultDirConfig>()) {
  backend::TransformPipe* pipe = window_service->input_handler();
  auto handler = std::make_shared<SurfaceInpHandler>(window_service.get());
  ui_context = std::make_unique<UIContext>(*pipe, backend, handler, std::move(parts));
  start_workspace = workspace_path;
  window_service->set_window_callbacks({[] {}, [] {}, [this] { backend.close_button_triggered(); }});
  // The context is looked up at call time, so it has to exist before `init_editor` or anything
  // later asks for the service.
  backend.set_ui_service([this]() -> ui::IService& { return ui_context->get_ui_service(); });
  backend.init_editor();
}

AppController::~AppController() {
  // The window's close request reaches into the back end: drop it before the back end goes.
  window_service->set_window_callbacks({});
  start_workspace.reset();
  ui_context.reset();
}

void AppController::run() {
  if (start_workspace) {
    std::error_code error;
    const auto status = std::filesystem::status(*start_workspace, error);
    // A missing path can set the error too; that one code passes and the editor starts without a
    // workspace. A path running through a plain file reports not-a-directory instead and throws.
    if (error && error != std::errc::no_such_file_or_directory) {
      throw std::filesystem::filesystem_error("exists", *start_workspace, error);
    }
    if (std::filesystem::exists(status)) {
      backend.load_workspace_(start_workspace->string());
    }
  }
  engine.run();
}

} // namespace ostrel::kelvo
