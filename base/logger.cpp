/*
 * Hands out spdlog loggers in two ways: a process-wide one kept in a static holder, and named ones
 * looked up in spdlog's registry. log_message picks its logger on each call: the holder's, else
 * the registry's default, else a console logger kept here. For named loggers the first
 * registration wins.
 */
#include "base/logger.h"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace ostrel::utils {

namespace {
std::shared_ptr<spdlog::logger>& holder() {
  static std::shared_ptr<spdlog::logger> logger;
  return logger;
}
} // namespace

std::shared_ptr<spdlog::logger> setup_module_logger(const std::string& name, SinkList sinks, LoggerFallback fallback) {
  if (auto existing = spdlog::get(name)) {
    return existing;
  }
  if (sinks.empty()) {
    if (fallback == LoggerFallback::console) {
      return spdlog::stdout_color_mt(name, spdlog::color_mode::automatic);
    }
    // Left out of the registry, so a later set-up of this name with sinks finds it free and
    // registers a real logger.
    auto logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::off);
    return logger;
  }
  auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
  spdlog::register_logger(logger);
  return logger;
}

std::shared_ptr<spdlog::logger> set_logger(std::shared_ptr<spdlog::logger> logger) {
  holder() = logger;
  spdlog::register_logger(logger);
  return logger;
}

std::shared_ptr<spdlog::logger> get_logger() {
  if (auto logger = holder()) {
    return logger;
  }
  if (auto fallback = spdlog::default_logger()) {
    return fallback;
  }
  // The registry's default was dropped (drop_all): never hand out null.
  static const auto console = std::make_shared<spdlog::logger>(
      "", std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic));
  return console;
}

// Drops only the holder's reference; spdlog's registry still keeps the logger under its name.
void reset_logger() { holder().reset(); }

void log_message(spdlog::level::level_enum level, std::string_view text) { get_logger()->log(level, text); }

std::shared_ptr<spdlog::logger> setup_utilities_logger(SinkList sinks) {
  return setup_module_logger("utilities", std::move(sinks), LoggerFallback::null);
}

std::shared_ptr<spdlog::logger> get_utilities_logger() {
  // Looked up on each call, so a logger registered later takes over from the fallback.
  if (auto logger = spdlog::get("utilities")) {
    return logger;
  }
  // The fallback is not registered; keep one instead of making one per call.
  static const std::shared_ptr<spdlog::logger> fallback = setup_utilities_logger({});
  return fallback;
}

} // namespace ostrel::utils
