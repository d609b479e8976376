#pragma once
// Reading a command object sent by a remote, and the bounded form in which such outside text is echoed.
//
// A command is a small flat object; outside texts are measured before they are parsed, so that no peer can make
// the parser build a huge tree (nested arrays cost tens of bytes per byte of text) or hold its thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "network/present_client_interface.h"

namespace ostrel::pres_client {

// The largest command body a page may send, and the largest poll answer taken from the relay.
inline constexpr std::size_t command_body_limit = 16 * 1024;
inline constexpr std::size_t relay_answer_limit = 64 * 1024;
// How deep arrays and objects may nest in either.
inline constexpr std::size_t json_depth_limit = 16;

// How deep arrays and objects nest in `text`, counted without parsing it (brackets inside strings do not
// count), and no further than `stop_after` + 1.
std::size_t json_depth(std::string_view text, std::size_t stop_after = json_depth_limit);

// {"index": number|bool, "command": string}, other members ignored. A boolean gives 0 or 1, an integer keeps
// its low 32 bits, a real is truncated toward zero (and held within the 32-bit range). Any other shape is
// none.
std::optional<PresentCommand> command_from_json(const nlohmann::json& value);

// Parses `body` strictly (one JSON text, no comments) and reads the command; none when either fails, and for a
// body over `command_body_limit` or nested deeper than `json_depth_limit`.
std::optional<PresentCommand> command_from_body(std::string_view body);

// The relay's answer to a poll: none for null, {} or []; else the command. Throws (nlohmann's parse error
// for a body that is not one JSON text, std::runtime_error for an answer over `relay_answer_limit`, nested
// deeper than `json_depth_limit`, or of any other shape).
std::optional<PresentCommand> command_from_relay_answer(std::string_view reply);

// At most `limit` bytes of `text`, every byte outside printable ASCII (and the backslash) written as \xNN,
// followed by "... (N bytes)" when cut: safe to write to a terminal or a log.
std::string escaped_excerpt(std::string_view text, std::size_t limit = 256);

} // namespace ostrel::pres_client
