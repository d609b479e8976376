/*
 * Takes the logger named "Kelvo" out of spdlog's registry and installs it as the program's logger
 * until the object is destroyed.
 */
#pragma once
// Captures the process-wide "Kelvo" logger while alive.

#include <spdlog/spdlog.h>

#include "base/logger.h"
#include "support/log_capture.h"

namespace app_test {

class AppLogCapture {
public:
  AppLogCapture() : capture_("Kelvo") {
    // Fetched before the drop, because spdlog::get returns null once the name is gone.
    auto logger = spdlog::get("Kelvo");
    spdlog::drop("Kelvo");
    ostrel::utils::set_logger(logger);
  }
  ~AppLogCapture() { ostrel::utils::reset_logger(); }
  AppLogCapture(const AppLogCapture&) = delete;
  AppLogCapture& operator=(const AppLogCapture&) = delete;

  const test_support::LogCapture& operator*() const { return capture_; }
  const test_support::LogCapture* operator->() const { return &capture_; }

private:
  test_support::LogCapture capture_;
};

} // namespace app_test
