/*
 * Builds the user interface and connects it to the main window's pipe and input. Impl::init makes
 * the ImGui pass, the application service, the base and the user-interface service, in that order,
 * since each step needs something from those before it. From then on input goes from the window
 * through SimpleInputRedirector to the pass, and the pass calls the base's draw. Both routes go
 * through weak pointers, so an event or frame that comes after the context is gone does nothing.
 */
#include "app/contexts/ui_context.h"

#include <any>

#include <imgui.h>

#include "app/config/app_paths.h"
#include "app/services/app_service_impl.h"
#include "app/editor_loaders.h"
#include "app/contexts/im_context_base.h"
#include "app/ui/main_menus.h"
#include "app/ui/workspace_popups.h"
#include "backend/passes/imgui_filter.h"

namespace ostrel::kelvo {

void SimpleInputRedirector::init_callbacks() {
  // Each forwarder holds the cell weakly: an event after the context is gone finds nothing.
  const std::weak_ptr<std::optional<backend::SurfaceInputcallbacks>> cell = target_cell_;
  // Takes a pointer to one callback member and returns a function that looks that member up at
  // each call. This is why the forwarders can be installed before a target exists, and why an
  // event whose callback is unset is dropped.
  const auto forward = [cell](auto member) {
    return [cell, member](auto... args) {
      const auto target = cell.lock();
      if (target && *target && ((**target).*member)) {
        ((**target).*member)(args...);
      }
    };
  };
  backend::SurfaceInputcallbacks forwarders;
  forwarders.on_key = forward(&backend::SurfaceInputcallbacks::on_key);
  forwarders.on_cursor = forward(&backend::SurfaceInputcallbacks::on_cursor);
  forwarders.on_mouse_button = forward(&backend::SurfaceInputcallbacks::on_mouse_button);
  forwarders.on_scroll = forward(&backend::SurfaceInputcallbacks::on_scroll);
  forwarders.on_char = forward(&backend::SurfaceInputcallbacks::on_char);
  handler_->set_input_callbacks(forwarders);
}

class UIContext::Impl {
public:
  Impl(const backend::TransformPipe& pipe_, AppBackend& backend_, std::shared_ptr<ui_context::InputHandler> handler_,
       Parts parts)
      : pipe(pipe_), backend(&backend_), input_handler(std::move(handler_)), redirector(input_handler) {
    redirector.init_callbacks();
    init(std::move(parts));
  }

  ~Impl() {
    // The service was given a plain pointer to the base, so it goes while the base is still there.
    // After that no input may reach the pass's callbacks.
    ui_service.reset();
    redirector.clear_target();
  }

  void init(Parts parts) {
    auto filter = std::make_unique<imgui::ImFilter>();
    // Has to precede the making of ImContextBase, whose constructor already works on the current
    // ImGui context.
    ImGui::SetCurrentContext(std::any_cast<ImGuiContext*>(filter->get_context()));
    app_service = std::make_shared<AppServiceImpl>(*backend, input_handler, std::make_unique<WorkspaceTasks>());
    auto widget_loader = parts.widget_loader ? std::move(parts.widget_loader) : make_widget_loader();
    auto menu_loader = parts.menu_loader ? std::move(parts.menu_loader) : make_menu_loader();
    const std::string folder = parts.program_folder.empty() ? exe_path() : parts.program_folder;
    base = std::make_shared<ImContextBase>(app_service, std::move(widget_loader), std::move(menu_loader), folder);
    app_service->set_ui_base(base);
    ui_service = std::make_unique<ui::UIService>(base.get());
    // The callbacks and the draw callback are set while `filter` is still owned here; add_filter
    // below takes it away.
    redirector.set_target(filter->get_surface_callback());
    filter->set_draw_callback([weak = std::weak_ptr<ImContextBase>(base)] {
      if (const auto alive = weak.lock()) {
        alive->draw();
      }
    });
    pipe.add_filter(std::move(filter));
  }

  backend::TransformPipe pipe;
  AppBackend* backend;
  // Declared before redirector, which is initialised from it.
  std::shared_ptr<ui_context::InputHandler> input_handler;
  std::shared_ptr<ImContextBase> base;
  SimpleInputRedirector redirector;
  std::unique_ptr<ui::UIService> ui_service;
  // The base holds the service too; this reference is for the controller's callers.
  std::shared_ptr<AppServiceImpl> app_service;
};

UIContext::UIContext(const backend::TransformPipe& pipe, AppBackend& backend,
                     std::shared_ptr<ui_context::InputHandler> input_handler)
    : UIContext(pipe, backend, std::move(input_handler), Parts{}) {}

UIContext::UIContext(const backend::TransformPipe& pipe, AppBackend& backend,
                     std::shared_ptr<ui_context::InputHandler> input_handler, Parts parts)
    : impl_(std::make_unique<Impl>(pipe, backend, std::move(input_handler), std::move(parts))) {}

UIContext::~UIContext() = default;

ui::UIService& UIContext::get_ui_service() { return *impl_->ui_service; }
ImContextBase& UIContext::get_base() { return *impl_->base; }
std::shared_ptr<AppServiceImpl> UIContext::get_app_service() { return impl_->app_service; }

} // namespace ostrel::kelvo
