#pragma once
// The program's spine: the loader sets up logging, then the application brings up the component
// runtime, the renderer's backend, the main window and its service, runs, and tears them down in
// the reverse order.
//
// Thread rules: main thread only.

#include <filesystem>
#include <memory>
#include <optional>

#include "app/app_controller.h"
#include "app/config/profile_lock.h"
#include "app/config/ui_settings.h"
#include "app/contexts/primary_surface_context.h"
#include "app/services/window_service.h"
#include "app/startup/logging_setup.h"
#include "app/startup/start_config.h"
#include "app/ui/layout_manager.h"
#include "engine/engine_controller.h"

namespace ostrel::kelvo {

// Initialises the component runtime once for the process; true when it is (or already was).
// Throws std::runtime_error "Com Runtime Init Failed" when it cannot be initialised.
bool hal_runtime_init();
// Undoes hal_runtime_init; true.
bool hal_shutdown();

// Applies the kept layout: its name, then the kept set of shown widgets (unknown names are ignored).
void restore_layout(LayoutManager& layouts, const UiSettings& kept);
// The current layout's name and shown widgets as settings to keep.
UiSettings layout_settings(const LayoutManager& layouts);

class Application {
public:
  // In this order: component runtime, backend (into the renderer's process-wide slot), main
  // window (at the kept size when it fits the monitor, else 80 % of it), window service, application controller
  // (which then holds the only reference to the window service; its layout then as kept). A failing step undoes the
  // ones before it and rethrows. `parts` chooses the user interface's widget set and folders (the program's own when
  // empty).
  explicit Application(const std::optional<std::filesystem::path>& workspace_path, UIContext::Parts parts = {});
  // Tears down in the reverse order: controller (and with it the window service), main window,
  // backend, runtime.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Loads the start workspace and runs the main loop until the user confirms closing; then keeps the window's
  // size and the layout in the configuration file for the next start.
  void run();

  PrimarySurfaceContext& get_surface() { return *surface; }
  AppController& get_controller() { return *controller; }
  EngineController& get_engine() { return controller->get_engine(); }

private:
  void teardown();
  void keep_ui_settings();

  backend::Backend* backend = nullptr; // owned by the renderer's slot
  std::unique_ptr<PrimarySurfaceContext> surface;
  std::unique_ptr<AppController> controller;
  bool runtime_up = false;
  UiSettings kept_;
};

class ApplicationLoader {
public:
  // Takes the profile's lock (ProfileLock::take throws when another editor holds it, before anything of the
  // profile is written), sets up logging (flushed once a second while the loader lives), then logs "Application
  // Loader Start" and the workspace path when there is one.
  explicit ApplicationLoader(const StartConfig& config);
  // Builds the application, runs it and tears it down. SIGINT and SIGTERM close it meanwhile as the confirmed
  // Close does, without asking (one that comes during start-up, once it is up), and so does the loss of the X
  // display (`platform::lost_x11_display` then names it).
  void run();

private:
  std::unique_ptr<ProfileLock> profile_lock;
  std::optional<std::filesystem::path> workspace_path;
  std::unique_ptr<LogFlusher> flusher;
};

} // namespace ostrel::kelvo
