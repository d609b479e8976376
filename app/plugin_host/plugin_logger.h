#pragma once
// The plug-in manager's "TBasePlugin" logger.

#include "base/logger.h"

namespace ostrel::kelvo {

// The registered "TBasePlugin" logger, else a colour console logger when
// `sinks` is empty, else a new registered logger over `sinks`.
std::shared_ptr<spdlog::logger> setup_plugin_logger(utils::SinkList sinks);
std::shared_ptr<spdlog::logger> get_plugin_logger();

} // namespace ostrel::kelvo
