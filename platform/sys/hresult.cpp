/*
 * Turns a result code into readable text: a scan of a fixed table first, then a number formatted
 * from the code's unsigned value.
 */
#include "platform/sys/hresult.h"

#include <array>
#include <cstdio>
#include <utility>

namespace ostrel::platform {

namespace {

struct KnownText {
  HRESULT code;
  const char* text;
};

// The array's length is deduced from the rows, so a new code needs only a new row. The scan takes
// the first match, so a second row for the same code would never be used.
constexpr std::array known_texts{
    KnownText{S_OK, "The operation completed successfully."},
    KnownText{S_FALSE, "Incorrect function."},
    KnownText{E_NOTIMPL, "Not implemented"},
    KnownText{E_NOINTERFACE, "No such interface supported"},
    KnownText{E_POINTER, "Invalid pointer"},
    KnownText{E_FAIL, "Unspecified error"},
    KnownText{E_UNEXPECTED, "Catastrophic failure"},
    KnownText{E_ACCESSDENIED, "Access is denied."},
    KnownText{E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    KnownText{E_INVALIDARG, "The parameter is incorrect."},
    KnownText{RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
    KnownText{DXGI_ERROR_INVALID_CALL, "The application made a call that is invalid."},
    KnownText{DXGI_ERROR_NOT_FOUND, "The object was not found."},
    KnownText{DXGI_ERROR_MORE_DATA, "The buffer supplied by the application is not big enough."},
    KnownText{DXGI_ERROR_UNSUPPORTED,
              "The specified device interface or feature level is not supported on this system."},
    KnownText{DXGI_ERROR_DEVICE_REMOVED, "The GPU device instance has been suspended."},
    KnownText{DXGI_ERROR_DEVICE_HUNG, "The GPU will not respond to more commands."},
    KnownText{DXGI_ERROR_DEVICE_RESET, "The GPU will not respond to more commands, most likely because some other "
                                       "application submitted invalid commands."},
    KnownText{
        DXGI_ERROR_WAS_STILL_DRAWING,
        "The GPU was busy at the moment when the call was made, and the call was neither executed nor scheduled."},
    KnownText{DXGI_ERROR_DRIVER_INTERNAL_ERROR,
              "An internal issue prevented the driver from carrying out the specified operation."},
    KnownText{DXGI_ERROR_SDK_COMPONENT_MISSING,
              "The operation depends on an SDK component that is missing or mismatched."},
};

} // namespace

std::string format_message(HRESULT hr) {
  for (const auto& k : known_texts) {
    if (k.code == hr) {
      return k.text;
    }
  }
  // Failure codes are negative as HRESULT; the unsigned form lets the range test below compare
  // them as written in hex.
  const auto code = static_cast<std::uint32_t>(hr);
  std::array<char, 32> buf{};
  // 0x80040201 gives #1 and 0x8004FFFF gives #65023, while 0x80040200 falls just outside and takes
  // the other branch.
  if (code >= 0x80040201u && code <= 0x8004FFFFu) {
    std::snprintf(buf.data(), buf.size(), "IDispatch error #%d", static_cast<int>(code - 0x80040200u));
  } else {
    // No width is given, so nothing is zero-padded: code 2 prints as 0x2. The longest result, 24
    // characters plus the terminator, fits the 32 bytes.
    std::snprintf(buf.data(), buf.size(), "Unknown error 0x%0lX", static_cast<unsigned long>(code));
  }
  return buf.data();
}

} // namespace ostrel::platform
