/*
 * Turns a failed result code into log lines and then an exception, while success codes return at
 * once. Both overloads log through log_failure before they throw, so the log entry exists even if
 * a caller swallows the exception.
 */
#include "backend/device/check_hr.h"

#include <iostream>

#include <boost/stacktrace.hpp>

#include "backend/device/device_removed_query.h"
#include "backend/device/hresult_error.h"
#include "backend/device/logger.h"

namespace ostrel::backend {

namespace {

void log_failure(platform::HRESULT hr) {
  get_device_logger()->error("HR Error {}", platform::format_message(hr));
  if (hr != platform::DXGI_ERROR_DEVICE_REMOVED) {
    return;
  }
  const auto reason = query_device_removed_reason();
  // No second line is logged when no reason is available or when the reason is S_OK, which
  // explains nothing.
  if (reason && *reason != platform::S_OK) {
    get_device_logger()->error("Device Removed Reason {}", platform::format_message(*reason));
  }
}

} // namespace

void check_hr(platform::HRESULT hr) {
  if (platform::SUCCEEDED(hr)) {
    return;
  }
  log_failure(hr);
  winrt::throw_hresult(hr);
}

void check_hr(platform::HRESULT hr, std::string_view message) {
  if (platform::SUCCEEDED(hr)) {
    return;
  }
  get_device_logger()->error("{}", message);
  log_failure(hr);
  if (hr == platform::DXGI_ERROR_DEVICE_REMOVED) {
    std::cout << boost::stacktrace::to_string(boost::stacktrace::stacktrace()) << std::endl;
  }
  winrt::throw_hresult(hr);
}

} // namespace ostrel::backend
