/*
 * Holds one optional logger in a function-local static. The slot is read at each logger() call, so
 * set_logger affects later calls, not pointers already handed out.
 */
#include "app/workspace/sub_group/sub_group_log.h"

#include "base/logger.h"

namespace ostrel::engine::sub_group {

namespace {
std::shared_ptr<spdlog::logger>& installed() {
  static std::shared_ptr<spdlog::logger> logger;
  return logger;
}
} // namespace

std::shared_ptr<spdlog::logger> logger() { return installed() ? installed() : utils::get_logger(); }

void set_logger(std::shared_ptr<spdlog::logger> logger) { installed() = std::move(logger); }

} // namespace ostrel::engine::sub_group
