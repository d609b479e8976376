#pragma once
// Wide text (one 32-bit unit per code point here) to UTF-8.

#include <string>
#include <string_view>

namespace ostrel::platform::sys {

// std::range_error "bad conversion" for a unit beyond the last code point.
std::string utf8_from_wide(std::wstring_view text);

} // namespace ostrel::platform::sys
