#pragma once
// The "backend" module logger.

#include <memory>
#include <string>

#include "base/logger.h"

namespace ostrel::backend {

// The registered "backend" logger, else a colour console logger when `sinks` is empty, else a
// new registered logger over `sinks`.
std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks);

// The registered "backend" logger, made with no sinks when missing.
std::shared_ptr<spdlog::logger> get_logger();

// The "device" logger of the GPU device layer, by the same convention.
std::shared_ptr<spdlog::logger> setup_device_logger(utils::SinkList sinks);

// The "device" logger; made once over a colour console sink when the
// logging set-up has not run.
std::shared_ptr<spdlog::logger> get_device_logger();

// Logs `format` with `name` at debug level on the "device" logger.
void log_debug_name(fmt::format_string<const std::string&> format, const std::string& name);

} // namespace ostrel::backend
