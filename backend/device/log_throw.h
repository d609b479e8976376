#pragma once
// The layer's error log: the message goes to the "backend" logger at error
// level, then the exception of type E is thrown with the same text.
#include <string>

#include "backend/device/logger.h"

namespace ostrel::backend {

// Writes `message` at error level on the "backend" logger.
inline void log_error(const std::string& message) { get_logger()->error("{}", message); }

template <class E> [[noreturn]] void log_throw(const std::string& message) {
  log_error(message);
  throw E(message);
}

} // namespace ostrel::backend
