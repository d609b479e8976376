/*
 * Breaks a ";"-joined line into ordered key and value texts and answers lookups on them. Parsing
 * copies the text, so the pairs do not depend on the line staying alive. Lookups scan from the
 * front, so with a repeated key the earliest pair wins.
 */
#include "app/workspace/formats/key_values.h"

#include <charconv>
#include <stdexcept>

namespace ostrel::kelvo {

std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = line.find(';', start);
    if (end == std::string_view::npos) {
      fields.emplace_back(line.substr(start));
      break;
    }
    fields.emplace_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

KeyValues parse_key_values(std::string_view line) {
  KeyValues pairs;
  for (const std::string& field : split_fields(line)) {
    const std::size_t eq = field.find('=');
    if (eq != std::string::npos) {
      pairs.emplace_back(field.substr(0, eq), field.substr(eq + 1));
    }
  }
  return pairs;
}

// The reference points into `pairs`, so it holds only while that list lives unchanged.
const std::string& find_value(const KeyValues& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (k == key) {
      return v;
    }
  }
  throw std::invalid_argument("Key Value Not Found " + std::string(key));
}

bool has_key(const KeyValues& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (k == key) {
      return true;
    }
  }
  return false;
}

std::int32_t parse_int(const std::string& value, std::string_view key) {
  std::int32_t result = 0;
  const char* first = value.data();
  const char* last = value.data() + value.size();
  const auto [end, error] = std::from_chars(first, last, result);
  // from_chars stops at the first character it can't use, so "12px" leaves `end` at "p" and is
  // refused; "2147483648" fails through `error`.
  if (value.empty() || error != std::errc() || end != last) {
    throw std::invalid_argument("Value of " + std::string(key) + " is not a whole number: \"" + value + "\"");
  }
  return result;
}

} // namespace ostrel::kelvo
