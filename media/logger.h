#pragma once
// The "media" module logger.

#include <memory>

#include "base/logger.h"

namespace ostrel::media {

// The registered "media" logger, else an unregistered logger over a null sink at level off when `sinks` is empty, else
// a new registered logger over `sinks`.
std::shared_ptr<spdlog::logger> setup_logger(utils::SinkList sinks);

// The registered "media" logger, made with no sinks when missing.
std::shared_ptr<spdlog::logger> get_logger();

} // namespace ostrel::media
