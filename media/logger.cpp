#include "media/logger.h"

namespace ostrel::media {

std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks) {
  return utils::setup_module_logger("media", std::move(sinks), utils::LoggerFallback::null);
}

std::shared_ptr<spdlog::logger> get_logger() {
  if (auto logger = spdlog::get("media")) {
    return logger;
  }
  // The fallback is not registered; keep one instead of making one per call.
  static const std::shared_ptr<spdlog::logger> fallback = setup_logger({});
  return fallback;
}

} // namespace ostrel::media
