/*
 * Finds the "PresClient" logger in spdlog's registry, or has the module set-up make one from an
 * empty sink list.
 */
#include "network/pres_logger.h"

namespace ostrel::pres_client {

std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks) {
  return utils::setup_module_logger("PresClient", std::move(sinks), utils::LoggerFallback::console);
}

std::shared_ptr<spdlog::logger> get_logger() {
  if (auto logger = spdlog::get("PresClient")) {
    return logger;
  }
  return setup_logger({});
}

} // namespace ostrel::pres_client
