/*
 * Looks up the "OstrelNet" logger in spdlog's registry and, when it is missing, has the shared
 * module set-up build one over a colour console sink.
 */
#include "network/logger.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace ostrel::network {

std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks) {
  return utils::setup_module_logger("OstrelNet", std::move(sinks), utils::LoggerFallback::console);
}

std::shared_ptr<spdlog::logger> get_logger() {
  if (auto logger = spdlog::get("OstrelNet")) {
    return logger;
  }
  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
  console->set_level(spdlog::level::debug);
  return setup_logger({console});
}

} // namespace ostrel::network
