/*
 * Hands out the "importer" logger; get_logger looks it up on each call and sets it up when
 * missing.
 */
#include "modelio/logger.h"

namespace ostrel::modelIO {

std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks) {
  return utils::setup_module_logger("importer", std::move(sinks), utils::LoggerFallback::console);
}

std::shared_ptr<spdlog::logger> get_logger() {
  if (auto logger = spdlog::get("importer")) {
    return logger;
  }
  return setup_logger({});
}

} // namespace ostrel::modelIO
