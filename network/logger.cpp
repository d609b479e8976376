#include "network/logger.h"

namespace ostrel::network {

std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks) {
  return utils::setup_module_logger("OstrelNet", std::move(sinks), utils::LoggerFallback::console);
}

std::shared_ptr<spdlog::logger> get_logger() {
  if (auto logger = spdlog::get("OstrelNet")) {
    return logger;
  }
  return setup_logger({});
}

} // namespace ostrel::network
