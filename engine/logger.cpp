/*
 * Hands out the logger registered under the engine name, setting one up with an empty sink list
 * when none is found.
 */
#include "engine/logger.h"

namespace ostrel::engine {

std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks) {
  return utils::setup_module_logger("engine", std::move(sinks), utils::LoggerFallback::console);
}

std::shared_ptr<spdlog::logger> get_logger() {
  if (auto logger = spdlog::get("engine")) {
    return logger;
  }
  return setup_logger({});
}

} // namespace ostrel::engine
