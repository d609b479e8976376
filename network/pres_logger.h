#pragma once
// The "PresClient" logger of the online remote. The application's log set-up does not create it, so its
// lines go to the console alone.

#include <memory>

#include "base/logger.h"

namespace ostrel::pres_client {

// The registered "PresClient" logger; else a new colour console logger when `sinks` is empty, else one over
// `sinks`; registered either way.
std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks);
std::shared_ptr<spdlog::logger> get_logger();

} // namespace ostrel::pres_client
