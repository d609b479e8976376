/*
 * Finds the two named loggers in spdlog's registry and makes them on demand, so callers can log
 * before any set-up has run. Each getter looks its name up again on every call rather than caching
 * the pointer, so a logger that was dropped or replaced in the registry is noticed.
 */
#include "backend/device/logger.h"

#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace ostrel::backend {

std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks) {
  return utils::setup_module_logger("backend", std::move(sinks), utils::LoggerFallback::console);
}

std::shared_ptr<spdlog::logger> get_logger() {
  if (auto logger = spdlog::get("backend")) {
    return logger;
  }
  return setup_logger({});
}

std::shared_ptr<spdlog::logger> setup_device_logger(utils::SinkList sinks) {
  return utils::setup_module_logger("device", std::move(sinks), utils::LoggerFallback::console);
}

std::shared_ptr<spdlog::logger> get_device_logger() {
  static std::once_flag once;
  // Threads racing on the first call wait here until one has finished the set-up. The inner
  // look-up keeps a logger that was registered earlier, with its sinks. If the set-up throws, the
  // flag stays unset and the next call tries again.
  std::call_once(once, [] {
    if (!spdlog::get("device")) {
      setup_device_logger({std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic)});
    }
  });
  if (auto logger = spdlog::get("device")) {
    return logger;
  }
  // Dropped from the registry after the first call (tests do that).
  return setup_device_logger({});
}

void log_debug_name(fmt::format_string<const std::string&> format, const std::string& name) {
  get_device_logger()->debug(format, name);
}

} // namespace ostrel::backend
