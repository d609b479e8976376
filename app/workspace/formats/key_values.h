#pragma once
// The key=value header lines of the block dump: fields joined by ";", each
// split at its first "=".

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::kelvo {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Fields at every ";"; a trailing empty field is dropped, inner ones stay.
std::vector<std::string> split_fields(std::string_view line);
// (key, value) per field holding "="; a value keeps every further "=".
KeyValues parse_key_values(std::string_view line);
// The first value under exactly `key`; std::invalid_argument "Key Value Not Found {key}" without one.
const std::string& find_value(const KeyValues& pairs, std::string_view key);
bool has_key(const KeyValues& pairs, std::string_view key);
// A decimal integer of the whole value (an optional "-", then digits) within
// 32 bits; anything else throws std::invalid_argument naming the key.
std::int32_t parse_int(const std::string& value, std::string_view key);

} // namespace ostrel::kelvo
