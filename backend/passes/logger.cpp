/*
 * Looks the module logger up by name in spdlog's registry and falls back to setup when none is
 * registered.
 */
#include "backend/passes/logger.h"

namespace ostrel::imgui {

std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks) {
  return utils::setup_module_logger("imui", std::move(sinks), utils::LoggerFallback::console);
}

std::shared_ptr<spdlog::logger> get_logger() {
  if (auto logger = spdlog::get("imui")) {
    return logger;
  }
  return setup_logger({});
}

} // namespace ostrel::imgui
