#pragma once
// The check of a platform result code: a failure is logged on the "device"
// logger and thrown as the runtime's exception for the code
// (winrt::throw_hresult). Any thread.

#include <string_view>

#include "platform/sys/hresult.h"

namespace ostrel::backend {

// Returns when `hr` is a success code; otherwise logs "HR Error {}" with the
// code's text, for DXGI_ERROR_DEVICE_REMOVED also "Device Removed Reason {}"
// when the registered device reports a reason, and throws.
void check_hr(platform::HRESULT hr);

// As above, logging `message` first; a lost device also writes the current
// call stack to standard output.
void check_hr(platform::HRESULT hr, std::string_view message);

} // namespace ostrel::backend
