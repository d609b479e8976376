#pragma once
// The user-interface context: ties the editor's ImGui user interface to the main window. It makes the ImGui
// pass and appends it to the window's render pipe, makes the application service, the user-interface base and
// the user-interface service, routes the window's input to ImGui and draws the base once per frame from the
// pass. There is no user-interface loop of its own.
//
// Thread rules: main thread only; drawing and input run inside the main loop's tick.

#include <memory>
#include <optional>
#include <string>

#include "app/contexts/input_handler.h"
#include "app/ui/menu_interface.h"
#include "app/ui/widget_loader.h"
#include "app/services/ui_service.h"
#include "backend/device/surface_input_callbacks.h"
#include "backend/graph/transform_pipe.h"

namespace ostrel::kelvo {

class AppBackend;
class AppServiceImpl;
class ImContextBase;

// Forwards window input to the ImGui pass's callbacks once they are given; drops it until then.
class SimpleInputRedirector {
public:
  explicit SimpleInputRedirector(std::shared_ptr<ui_context::InputHandler> handler) : handler_(std::move(handler)) {}
  // Installs the five forwarders on the window through the handler.
  void init_callbacks();
  void set_target(const backend::SurfaceInputcallbacks& callbacks) { target_ = callbacks; }
  void clear_target() { target_.reset(); }

private:
  std::shared_ptr<ui_context::InputHandler> handler_;
  // Shared with the forwarders, which outlive nothing they reach.
  std::shared_ptr<std::optional<backend::SurfaceInputcallbacks>> target_cell_ =
      std::make_shared<std::optional<backend::SurfaceInputcallbacks>>();
  std::optional<backend::SurfaceInputcallbacks>& target_ = *target_cell_;
};

class UIContext {
public:
  class Impl;
  // Where the user interface finds its parts; the defaults are the program's own.
  struct Parts {
    std::unique_ptr<ImWidgetLoader> widget_loader;
    std::unique_ptr<IMenuLoader> menu_loader;
    std::string program_folder;
  };

  // `pipe` and `backend` must outlive the context. Throws std::bad_any_cast when the ImGui pass's context is not
  // an ImGui context.
  UIContext(const backend::TransformPipe& pipe, AppBackend& backend,
            std::shared_ptr<ui_context::InputHandler> input_handler);
  UIContext(const backend::TransformPipe& pipe, AppBackend& backend,
            std::shared_ptr<ui_context::InputHandler> input_handler, Parts parts);
  // The user-interface service first, then the input forwarding, then the base and the window handler.
  ~UIContext();
  UIContext(const UIContext&) = delete;
  UIContext& operator=(const UIContext&) = delete;

  ui::UIService& get_ui_service();
  ImContextBase& get_base();
  std::shared_ptr<AppServiceImpl> get_app_service();

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace ostrel::kelvo
