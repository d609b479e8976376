/*
 * Asks the logger setup helper on each call, holding no copy.
 */
#include "capture/screen_logger.h"

#include "base/logger.h"

namespace ostrel::screen {

std::shared_ptr<spdlog::logger> get_logger() {
  return utils::setup_module_logger("screen", {}, utils::LoggerFallback::console);
}

} // namespace ostrel::screen
