#pragma once
// Reading JSON from outside: a parse that refuses deep nesting before anything
// recursive walks the value, and integer fields checked against their type's
// range before conversion (a 1e20, or a 300.5 read into a byte, is refused
// rather than converted with undefined results).

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/file_checks.h"

namespace ostrel::utils {

// Nesting any file of ours needs, with room to spare.
inline constexpr int json_max_depth = 128;

// json::parse with a nesting limit. Throws nlohmann::json::parse_error for bad
// text and std::invalid_argument "JSON nested deeper than {n} levels".
inline nlohmann::json::parser_callback_t json_depth_limit(int max_depth) {
  return [max_depth](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > max_depth) {
      throw std::invalid_argument("JSON nested deeper than " + std::to_string(max_depth) + " levels");
    }
    return true;
  };
}

inline nlohmann::json parse_json(std::string_view text, int max_depth = json_max_depth) {
  return nlohmann::json::parse(text.begin(), text.end(), json_depth_limit(max_depth));
}

// Whether a file's text must be one JSON value, or its first value is read and the rest left unread.
enum class JsonText { whole, first_value };

// The JSON value of the file at `path`, parsed from the stream as it is read
// (no copy of the text; comments not allowed) with the nesting limit. A
// file that is not a regular one (a FIFO, a folder) is refused unopened, as
// kelvo::require_regular_file does. A regular file larger than `max_bytes` is refused before it is read: throws
// std::runtime_error "{path} is {n} bytes, more than the {max_bytes} bytes {what} may hold". Throws
// std::runtime_error "Cannot read {path}" when it cannot be opened, else what parse_json throws.
inline nlohmann::json read_json_file_bounded(const std::filesystem::path& path, std::uintmax_t max_bytes,
                                             std::string_view what, JsonText text = JsonText::whole,
                                             int max_depth = json_max_depth) {
  kelvo::require_regular_file(path);
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > max_bytes) {
      throw std::runtime_error(path.string() + " is " + std::to_string(size) + " bytes, more than the " +
                               std::to_string(max_bytes) + " bytes " + std::string(what) + " may hold");
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("Cannot read " + path.string());
  }
  nlohmann::json value;
  nlohmann::detail::parser<nlohmann::json, nlohmann::detail::input_stream_adapter>(
      nlohmann::detail::input_adapter(in), json_depth_limit(max_depth), true, false)
      .parse(text == JsonText::whole, value);
  return value;
}

// The text of `value`, dumped with `indent`. A string that is not UTF-8 (JSON
// holds UTF-8 only) has U+FFFD in place of each bad byte and sets `replaced`:
// one bad name never keeps a whole file from being written.
inline std::string json_text(const nlohmann::json& value, int indent, bool& replaced) {
  replaced = false;
  try {
    return value.dump(indent);
  } catch (const nlohmann::json::type_error& e) {
    if (e.id != 316) {
      throw;
    }
    replaced = true;
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

// `value`, which stands under `key`, as a T, converted as nlohmann's get<T>()
// converts (a fraction is cut off, a boolean is 0 or 1, other types throw its
// type_error), but a number whose whole part lies outside T's range throws
// std::invalid_argument naming the key.
template <typename T> T json_integer(const nlohmann::json& value, std::string_view key) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  const auto refuse = [&] {
    throw std::invalid_argument("\"" + std::string(key) + "\" must be a number from " + std::to_string(lo) + " to " +
                                std::to_string(hi) + ", not " + value.dump());
  };
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) {
      refuse();
    }
  } else if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if ((std::is_signed_v<T> && v < static_cast<std::int64_t>(lo)) || (!std::is_signed_v<T> && v < 0) ||
        (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(hi))) {
      refuse();
    }
  } else if (value.is_number_float()) {
    // 2^digits is exactly one past the largest value, where hi itself may not
    // be a double.
    const double whole = std::trunc(value.get<double>());
    if (!std::isfinite(whole) || whole < static_cast<double>(lo) ||
        whole >= std::ldexp(1.0, std::numeric_limits<T>::digits)) {
      refuse();
    }
  }
  return value.get<T>();
}

// The integer field `key` of the object `object` (nlohmann's out_of_range
// when it is missing).
template <typename T> T json_integer_at(const nlohmann::json& object, const char* key) {
  return json_integer<T>(object.at(key), key);
}

} // namespace ostrel::utils
