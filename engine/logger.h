#pragma once
// The "engine" module logger.

#include <memory>

#include "base/logger.h"

namespace ostrel::engine {

// The registered "engine" logger, else a colour console logger when `sinks` is empty, else a
// new registered logger over `sinks`.
std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks);

// The registered "engine" logger, made with no sinks when missing.
std::shared_ptr<spdlog::logger> get_logger();

} // namespace ostrel::engine
