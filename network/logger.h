#pragma once
// The "OstrelNet" module logger.

#include <memory>

#include "base/logger.h"

namespace ostrel::network {

// The registered "OstrelNet" logger, else a colour console logger when `sinks` is empty, else a
// new registered logger over `sinks`.
std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks);

// The registered "OstrelNet" logger; when missing, one over a colour console sink whose own level is debug.
std::shared_ptr<spdlog::logger> get_logger();

} // namespace ostrel::network
