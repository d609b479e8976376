#pragma once
// The capture modules' named loggers ("hal", "img_seq", "vcam"): the
// registered one, else a colour console logger registered under that name.

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "base/logger.h"

namespace ostrel::capture {

inline std::shared_ptr<spdlog::logger> module_logger(const std::string& name) {
  try {
    return utils::setup_module_logger(name, {}, utils::LoggerFallback::console);
  } catch (const spdlog::spdlog_ex&) {
    // Another thread registered it between the lookup and the registration.
    return spdlog::get(name);
  }
}

} // namespace ostrel::capture
