#pragma once
// Reading JSON from outside: a parse that refuses deep nesting before anything
// recursive walks the value, and integer fields checked against their type's
// range before conversion (a 1e20, or a 300.5 read into a byte, is refused
// rather than converted with undefined results).

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace ostrel::utils {

// Nesting any file of ours needs, with room to spare.
inline constexpr int json_max_depth = 128;

// json::parse with a nesting limit. Throws nlohmann::json::parse_error for bad
// text and std::invalid_argument "JSON nested deeper than {n} levels".
inline nlohmann::json parse_json(std::string_view text, int max_depth = json_max_depth) {
  const auto limit = [max_depth](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > max_depth) {
      throw std::invalid_argument("JSON nested deeper than " + std::to_string(max_depth) + " levels");
    }
    return true;
  };
  return nlohmann::json::parse(text.begin(), text.end(), limit);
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
