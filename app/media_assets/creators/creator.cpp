/*
 * Raises fixed lookup errors and reads tags, text tails and text properties for the creators.
 */
#include "app/media_assets/creators/creator.h"

#include <stdexcept>

namespace ostrel::kelvo {

void throw_missing_key() { throw std::out_of_range("invalid unordered_map<K, T> key"); }

std::string_view substr_from(std::string_view text, std::size_t pos) {
  // A position equal to the size passes and gives an empty text: of 16 characters, 16 is accepted
  // and 17 throws.
  if (pos > text.size()) {
    throw std::out_of_range("invalid string_view position");
  }
  return text.substr(pos);
}

bool has_tag(std::string_view text, std::string_view tag) { return text.substr(0, tag.size()) == tag; }

std::optional<std::string> text_property(const Properties& properties, const std::string& key) {
  const auto it = properties.find(key);
  if (it == properties.end()) {
    return std::nullopt;
  }
  return std::get<OptionText>(it->second).value;
}

} // namespace ostrel::kelvo
