#pragma once
// The exceptions a failed platform result code becomes, with the platform
// runtime's names: hresult_error carries the code and its message text;
// codes with a type of their own get it.

#include <stdexcept>
#include <string>

#include "platform/sys/hresult.h"

namespace ostrel::backend::winrt {

using platform::HRESULT;

// A failed result code; what() and message() give the code's message text.
class hresult_error : public std::runtime_error {
public:
  explicit hresult_error(HRESULT code);
  hresult_error(HRESULT code, const std::string &message);
  HRESULT code() const noexcept { return code_; }
  std::string message() const { return what(); }

private:
  HRESULT code_;
};

// E_INVALIDARG.
class hresult_invalid_argument : public hresult_error {
public:
  hresult_invalid_argument() : hresult_error(platform::E_INVALIDARG) {}
  explicit hresult_invalid_argument(const std::string &message) : hresult_error(platform::E_INVALIDARG, message) {}
};

// Throws the exception of `code`: std::bad_alloc for E_OUTOFMEMORY,
// hresult_invalid_argument for E_INVALIDARG, hresult_error otherwise.
[[noreturn]] void throw_hresult(HRESULT code);

} // namespace ostrel::backend::winrt
