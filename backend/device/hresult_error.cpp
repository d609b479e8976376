/*
 * Builds the exceptions for failed result codes. throw_hresult does not test for success, so even
 * S_OK would end as an hresult_error; check the code before calling it.
 */
#include "backend/device/hresult_error.h"

#include <new>

namespace ostrel::backend::winrt {

hresult_error::hresult_error(HRESULT code) : hresult_error(code, platform::format_message(code)) {}

hresult_error::hresult_error(HRESULT code, const std::string &message) : std::runtime_error(message), code_(code) {}

void throw_hresult(HRESULT code) {
  if (code == platform::E_OUTOFMEMORY) {
    throw std::bad_alloc();
  }
  if (code == platform::E_INVALIDARG) {
    throw hresult_invalid_argument();
  }
  throw hresult_error(code);
}

} // namespace ostrel::backend::winrt
