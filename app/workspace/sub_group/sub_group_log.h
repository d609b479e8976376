#pragma once
// The sub-group module's logger: one installed with set_logger, otherwise the
// process-wide one.

#include <memory>

#include <spdlog/logger.h>

namespace ostrel::engine::sub_group {

std::shared_ptr<spdlog::logger> logger();
// Empty goes back to the process-wide logger.
void set_logger(std::shared_ptr<spdlog::logger> logger);

} // namespace ostrel::engine::sub_group
