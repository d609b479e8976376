#pragma once
// Reading a command object sent by a remote, and the bounded form in which such outside text is echoed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "network/present_client_interface.h"

namespace ostrel::pres_client {

// {"index": number|bool, "command": string}, other members ignored. A boolean gives 0 or 1, an integer keeps
// its low 32 bits, a real is truncated toward zero (and held within the 32-bit range). Any other shape is
// none.
std::optional<PresentCommand> command_from_json(const nlohmann::json& value);

// Parses `body` strictly (one JSON text, no comments) and reads the command; none when either fails.
std::optional<PresentCommand> command_from_body(std::string_view body);

// The relay's answer to a poll: none for null, {} or []; else the command. Throws (nlohmann's parse error
// for a body that is not one JSON text, std::runtime_error for any other shape).
std::optional<PresentCommand> command_from_relay_answer(std::string_view reply);

// At most `limit` bytes of `text`, every byte outside printable ASCII (and the backslash) written as \xNN,
// followed by "... (N bytes)" when cut: safe to write to a terminal or a log.
std::string escaped_excerpt(std::string_view text, std::size_t limit = 256);

} // namespace ostrel::pres_client
