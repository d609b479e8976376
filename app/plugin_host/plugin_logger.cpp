/*
 * Looks the logger up by name on each call and, when none is registered, falls back to setup with
 * no sinks.
 */
#include "app/plugin_host/plugin_logger.h"

namespace ostrel::kelvo {

std::shared_ptr<spdlog::logger> setup_plugin_logger(utils::SinkList sinks) {
  return utils::setup_module_logger("TBasePlugin", std::move(sinks), utils::LoggerFallback::console);
}

std::shared_ptr<spdlog::logger> get_plugin_logger() {
  if (auto logger = spdlog::get("TBasePlugin")) {
    return logger;
  }
  return setup_plugin_logger({});
}

} // namespace ostrel::kelvo
