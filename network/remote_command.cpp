/*
 * Turns outside JSON text into a PresentCommand, measuring size and nesting before the parser sees
 * the text. Both text readers end in command_from_json, but they differ on failure:
 * command_from_body gives none for anything unusable, while command_from_relay_answer keeps none
 * for "nothing waiting" and throws for the rest.
 */
#include "network/remote_command.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

namespace ostrel::pres_client {

namespace {
std::optional<std::int32_t> index_from_json(const nlohmann::json& index) {
  if (index.is_boolean()) {
    return index.get<bool>() ? 1 : 0;
  }
  if (index.is_number_unsigned()) {
    // Wraps modulo 2^32: 4294967297 gives 1 and 4294967295 gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(index.get<std::uint64_t>()));
  }
  if (index.is_number_integer()) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(index.get<std::int64_t>()));
  }
  if (index.is_number_float()) {
    const double truncated = std::trunc(index.get<double>());
    // A real outside the 32-bit range has no defined conversion; hold it at the nearest end.
    if (!(truncated >= std::numeric_limits<std::int32_t>::min())) {
      // The negated comparison also catches NaN, which fails every >= test and so ends up here.
      return std::numeric_limits<std::int32_t>::min();
    }
    if (truncated > std::numeric_limits<std::int32_t>::max()) {
      return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(truncated);
  }
  return std::nullopt;
}
} // namespace

std::optional<PresentCommand> command_from_json(const nlohmann::json& value) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  const auto index = value.find("index");
  const auto command = value.find("command");
  if (index == value.end() || command == value.end() || !command->is_string()) {
    return std::nullopt;
  }
  auto converted = index_from_json(*index);
  if (!converted) {
    return std::nullopt;
  }
  return PresentCommand{*converted, command->get<std::string>()};
}

// Walks the text once, tracking open brackets and whether it is inside a string; {"a":[1]} gives
// 2. It does not check that brackets match, which is left to the parser.
std::size_t json_depth(std::string_view text, std::size_t stop_after) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // One level past the limit is enough for the caller to refuse, so the rest of the text need
      // not be read.
      if (deepest > stop_after) {
        break;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test above keeps a stray closing bracket from wrapping the unsigned count.
      --depth;
    }
  }
  return deepest;
}

std::optional<PresentCommand> command_from_body(std::string_view body) {
  // Size comes first, so an oversized body is not even scanned for depth.
  if (body.size() > command_body_limit || json_depth(body) > json_depth_limit) {
    return std::nullopt;
  }
  // With exceptions turned off, a syntax error yields a discarded value instead of a throw.
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return command_from_json(value);
}

std::optional<PresentCommand> command_from_relay_answer(std::string_view reply) {
  if (reply.size() > relay_answer_limit) {
    throw std::runtime_error(
        fmt::format("relay answer of {} bytes is over the limit of {}", reply.size(), relay_answer_limit));
  }
  if (json_depth(reply) > json_depth_limit) {
    throw std::runtime_error(fmt::format("relay answer nested deeper than {}", json_depth_limit));
  }
  const auto value = nlohmann::json::parse(reply);
  // The type test matters because only an empty object or array means "no command"; an empty
  // string falls through and throws below.
  if (value.is_null() || ((value.is_object() || value.is_array()) && value.empty())) {
    return std::nullopt;
  }
  auto command = command_from_json(value);
  if (!command) {
    throw std::runtime_error("relay answer is not a command: " + escaped_excerpt(reply, 120));
  }
  return command;
}

std::string escaped_excerpt(std::string_view text, std::size_t limit) {
  const auto shown = text.substr(0, limit);
  std::string out;
  out.reserve(shown.size() + 16);
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a \x0a in the output can only stand for a real newline
    // byte, not for those four characters in the input.
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      out.push_back(c);
    } else {
      out += fmt::format("\\x{:02x}", byte);
    }
  }
  if (shown.size() < text.size()) {
    out += fmt::format("... ({} bytes)", text.size());
  }
  return out;
}

} // namespace ostrel::pres_client
