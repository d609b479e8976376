/*
 * Encodes wide text as UTF-8, choosing one to four bytes per unit by the unit's value.
 */
#include "platform/sys/wide_text.h"

#include <cstdint>
#include <stdexcept>

namespace ostrel::platform::sys {

std::string utf8_from_wide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (const wchar_t wc : text) {
    // The unsigned cast turns a negative wchar_t into a huge value, which ends in the throwing
    // branch.
    const auto c = static_cast<std::uint32_t>(wc);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then two groups of 6.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      throw std::range_error("bad conversion");
    }
  }
  return out;
}

} // namespace ostrel::platform::sys
