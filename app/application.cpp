#include "app/application.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "app/config/app_config.h"
#include "app/config/app_paths.h"
#include "app/contexts/im_context_base.h"
#include "app/startup/logging_setup.h"
#include "app/startup/quit_signals.h"
#include "backend/device/surface_context.h"
#include "base/logger.h"
#include "platform/sys/com.h"
#include "platform/window/x11_connection.h"

namespace ostrel::kelvo {

namespace {

// Held while this program has the component runtime initialised; releasing it uninitialises.
struct RuntimeToken {
  RuntimeToken() = default;
  RuntimeToken(const RuntimeToken&) = delete;
  RuntimeToken& operator=(const RuntimeToken&) = delete;
  ~RuntimeToken() { platform::CoUninitialize(); }
};

std::unique_ptr<RuntimeToken>& runtime_token() {
  static std::unique_ptr<RuntimeToken> token;
  return token;
}

std::optional<WindowSize> monitor_size() {
  const auto size = backend::primary_monitor_size();
  return size ? std::optional<WindowSize>(WindowSize{size->width, size->height}) : std::nullopt;
}

} // namespace

void restore_layout(LayoutManager& layouts, const UiSettings& kept) {
  if (!kept.layout.empty()) {
    layouts.apply_layout(kept.layout);
  }
  if (kept.visible_widgets) {
    for (const std::shared_ptr<WidgetInterface>& widget : layouts.get_widgets()) {
      const auto& names = *kept.visible_widgets;
      widget->set_visible(std::find(names.begin(), names.end(), widget->get_name()) != names.end());
    }
  }
}

UiSettings layout_settings(const LayoutManager& layouts) {
  UiSettings settings;
  settings.layout = layouts.get_current_layout();
  settings.visible_widgets.emplace();
  for (const std::shared_ptr<WidgetInterface>& widget : layouts.get_widgets()) {
    if (widget->is_visible()) {
      settings.visible_widgets->push_back(widget->get_name());
    }
  }
  return settings;
}

bool hal_runtime_init() {
  if (runtime_token()) {
    return true;
  }
  if (platform::CoInitializeEx(nullptr, platform::COINIT_MULTITHREADED) < 0) {
    throw std::runtime_error("Com Runtime Init Failed");
  }
  runtime_token() = std::make_unique<RuntimeToken>();
  return true;
}

bool hal_shutdown() {
  runtime_token().reset();
  return true;
}

Application::Application(const std::optional<std::filesystem::path>& workspace_path, UIContext::Parts parts) {
  // Without a display no window can show: the editor would run on, unseen.
  platform::check_x11_display();
  try {
    if (!hal_runtime_init()) {
      utils::get_logger()->warn("Cannot Initialize Hal Runtime");
    }
    runtime_up = true;
    std::unique_ptr<backend::Backend> created = backend::create_backend();
    backend = created.get();
    backend::set_backend(std::move(created));
    created.reset();
    surface = std::make_unique<PrimarySurfaceContext>(*backend);
    kept_ = load_ui_settings();
    const WindowSize size = start_window_size(kept_, monitor_size());
    surface->screen->width = static_cast<float>(size.width);
    surface->screen->height = static_cast<float>(size.height);
    std::shared_ptr<IWindowService> window_service = std::make_shared<internal::WindowService>(*surface);
    controller = std::make_unique<AppController>(window_service, workspace_path, std::move(parts));
    restore_layout(controller->get_ui_context().get_base().layout_manager(), kept_);
  } catch (...) {
    teardown();
    throw;
  }
}

Application::~Application() { teardown(); }

void Application::run() {
  controller->run();
  keep_ui_settings();
}

void Application::keep_ui_settings() {
  // Full screen and presentation mode are passing states: what is kept is the window and layout to come back to.
  UiSettings settings = kept_;
  backend::ISurfaceContext* window = surface->screen->get_surface();
  if (window != nullptr && !window->is_fullscreen()) {
    settings.width = static_cast<std::uint32_t>(surface->screen->width);
    settings.height = static_cast<std::uint32_t>(surface->screen->height);
  }
  ImContextBase& base = controller->get_ui_context().get_base();
  if (!base.is_presentation()) {
    UiSettings layout = layout_settings(base.layout_manager());
    settings.layout = std::move(layout.layout);
    settings.visible_widgets = std::move(layout.visible_widgets);
  }
  if (save_ui_settings(settings)) {
    utils::get_logger()->info("Window {} x {} and layout {} kept", settings.width, settings.height, settings.layout);
  }
}

void Application::teardown() {
  controller.reset();
  surface.reset();
  if (backend != nullptr) {
    backend::reset_backend();
    backend = nullptr;
  }
  if (runtime_up) {
    runtime_up = false;
    if (!hal_shutdown()) {
      utils::get_logger()->warn("Hal Shutdown Result False");
    }
  }
}

ApplicationLoader::ApplicationLoader(const StartConfig& config) : workspace_path(config.workspace_path) {
  if (const auto profile = config_dir()) {
    profile_lock = ProfileLock::take(*profile);
  }
  setup_logging();
  flusher = std::make_unique<LogFlusher>();
  const auto log = utils::get_logger();
  log->info("Application Loader Start");
  if (workspace_path) {
    log->info("Workspace Path {}", workspace_path->string());
  }
}

void ApplicationLoader::run() {
  // The close runs on the main thread, from the user interface's mailbox; a signal that comes before the
  // application is up waits for it.
  std::mutex mutex;
  std::function<void()> close;
  bool asked_early = false;
  QuitSignals signals([&](int number) {
    utils::get_logger()->info("Application Close Asked by SIG{}", sigabbrev_np(number));
    std::lock_guard lock(mutex);
    if (close) {
      close();
    } else {
      asked_early = true;
    }
  });
  Application application(workspace_path);
  AppController& controller = application.get_controller();
  const UIMailbox::Token token = controller.get_ui_context().get_base().popup_context().mailbox().open();
  {
    std::lock_guard lock(mutex);
    close = [address = token.address(), &controller] {
      address.post([&controller] { controller.get_backend().close_application(); });
    };
    if (asked_early) {
      close();
    }
  }
  // A lost display closes as the confirmed Close does, at once from the thread that found it: the main window draws
  // no more frames, so its user interface would never read the mailbox. Stopped hearing before the controller goes.
  struct LossWatch {
    explicit LossWatch(AppController& controller) {
      platform::on_x11_display_lost([&controller](const std::string& display) {
        utils::get_logger()->error("Application Close: the X display {} was lost", display);
        controller.get_backend().close_application();
      });
    }
    ~LossWatch() { platform::on_x11_display_lost({}); }
    LossWatch(const LossWatch&) = delete;
    LossWatch& operator=(const LossWatch&) = delete;
  } watch(controller);
  // Past this point a late signal posts to a mailbox that is gone, which does nothing.
  application.run();
}

} // namespace ostrel::kelvo
