#pragma once
// Text from outside files made valid UTF-8, as every name the program keeps
// must be: the workspace's tables are JSON, which holds UTF-8 only.

#include <string>
#include <string_view>

namespace ostrel::utils {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_utf8(std::string_view text);

// `text` itself when it is UTF-8, else its bytes read as Latin-1 (the
// likeliest eight-bit text of a model file; each byte is one character).
std::string utf8_or_latin1(std::string_view text);

} // namespace ostrel::utils
