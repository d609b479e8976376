#pragma once
// The "screen" logger of the monitor and window capture.

#include <memory>

#include <spdlog/spdlog.h>

namespace ostrel::screen {

// The registered "screen" logger; a colour console logger of that name is
// made and registered when there is none.
std::shared_ptr<spdlog::logger> get_logger();

} // namespace ostrel::screen
