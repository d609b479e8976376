#pragma once
// The "importer" module logger.

#include <memory>

#include "base/logger.h"

namespace ostrel::modelIO {

// The registered "importer" logger, else a colour console logger when `sinks` is empty, else a
// new registered logger over `sinks`.
std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks);

// The registered "importer" logger, made with no sinks when missing.
std::shared_ptr<spdlog::logger> get_logger();

} // namespace ostrel::modelIO
