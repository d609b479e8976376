#pragma once
// The application controller: owns what lives between start-up and shutdown (the engine with its main loop,
// the editor's back end, the user-interface context), wires the main window's close request and the
// user-interface service into the back end, loads the start workspace and runs the main loop until the user
// confirms closing.
//
// Thread rules: main thread only.

#include <filesystem>
#include <memory>
#include <optional>

#include "app/startup/start_config.h"
#include "app/contexts/ui_context.h"
#include "app/services/window_service.h"
#include "app/workspace/model/app_backend.h"
#include "engine/engine_controller.h"

namespace ostrel::kelvo {

class AppController {
public:
  using StartConfig = kelvo::StartConfig;

  // Needs the renderer's backend in the process-wide slot. Adds the editor objects and the default scene.
  // `parts` chooses the user interface's widget set and folders (the program's own when empty).
  AppController(const std::shared_ptr<IWindowService>& window_service, const StartConfig& config);
  AppController(const std::shared_ptr<IWindowService>& window_service,
                const std::optional<std::filesystem::path>& workspace_path, UIContext::Parts parts);
  // The user interface first, then the back end, the engine and the window service.
  ~AppController();
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // Loads the start workspace when it exists (a status query failing other than "not found" throws the
  // filesystem error of "exists"), then runs the main loop until closing is confirmed.
  void run();

  EngineController& get_engine() { return engine; }
  AppBackend& get_backend() { return backend; }
  UIContext& get_ui_context() { return *ui_context; }

private:
  std::shared_ptr<IWindowService> window_service;
  EngineController engine;
  AppBackend backend;
  std::unique_ptr<UIContext> ui_context;
  std::optional<std::filesystem::path> start_workspace;
};

} // namespace ostrel::kelvo
