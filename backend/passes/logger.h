#pragma once
// The "imui" module logger.

#include <memory>

#include "base/logger.h"

namespace ostrel::imgui {

// The registered "imui" logger, else a colour console logger when `sinks` is empty, else a
// new registered logger over `sinks`.
std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks);

// The registered "imui" logger, made with no sinks when missing.
std::shared_ptr<spdlog::logger> get_logger();

} // namespace ostrel::imgui
