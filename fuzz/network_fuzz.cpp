// Outside input of the network layer: raw HTTP requests through the server's parser limits and the local
// remote's handler (first byte 0), command bodies of the page (1), poll answers of the relay (2), and the bytes
// of a request header as they come in pieces (3), whose end the accepting thread must see where a session's
// parser sees it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string_view>

#include <boost/asio/buffer.hpp>

#include "network/http_session.h"
#include "network/logger.h"
#include "network/remote_command.h"
#include "network/simple_controller.h"

namespace {

std::ostringstream& echo_sink() {
  static std::ostringstream sink;
  return sink;
}

ostrel::pres_client::SimpleController& controller() {
  static ostrel::pres_client::SimpleController c = [] {
    ostrel::pres_client::SimpleController made("tok");
    made.jump_list = {"Prev", "Next", "<b>A</b>"};
    made.move_list = {"Front"};
    made.slowmo_list = {"Stop"};
    return made;
  }();
  return c;
}

void serve(std::string_view bytes) {
  ostrel::network::RequestParser parser;
  ostrel::network::set_request_limits(parser);
  boost::system::error_code ec;
  auto rest = boost::asio::buffer(bytes.data(), bytes.size());
  while (rest.size() > 0 && !parser.is_done()) {
    const auto used = parser.put(rest, ec);
    if (ec == boost::beast::http::error::need_more && used == 0) {
      break;
    }
    if (ec && ec != boost::beast::http::error::need_more) {
      // What the session answers instead of the handler.
      if (const auto status = ostrel::network::status_for_read_error(ec)) {
        (void)ostrel::network::error_response(*status);
      }
      return;
    }
    if (parser.is_header_done() && ostrel::network::body_over_limit(parser)) {
      return;
    }
    rest += used;
  }
  if (!parser.is_done()) {
    parser.put_eof(ec);
    if (ec || !parser.is_done()) {
      return;
    }
  }
  auto request = parser.release();
  auto response = ostrel::network::respond(request, controller());
  (void)response;
  controller().commands.clear();
}

// Whether the session's parser, given `sent` at once, has its header whole or refused.
bool header_done_at_once(std::string_view sent) {
  ostrel::network::RequestParser parser;
  ostrel::network::set_request_limits(parser);
  boost::system::error_code ec;
  auto rest = boost::asio::buffer(sent.data(), sent.size());
  while (rest.size() > 0 && !parser.is_header_done()) {
    const auto used = parser.put(rest, ec);
    if (ec == boost::beast::http::error::need_more) {
      return false;
    }
    if (ec) {
      return true;
    }
    rest += used;
  }
  return parser.is_header_done();
}

// The first byte of the input splits the rest into pieces of 1 to 16 bytes (varied by the bytes themselves):
// after each piece, the accepting thread's look must agree with the session's parser given all of it.
void scan_in_pieces(std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  const auto step = static_cast<std::uint8_t>(bytes.front());
  const auto input = bytes.substr(1);
  std::size_t sent = 0;
  while (sent < input.size()) {
    const auto piece = 1 + (step ^ static_cast<std::uint8_t>(input[sent])) % 16;
    sent = std::min(input.size(), sent + piece);
    const auto prefix = input.substr(0, sent);
    if (ostrel::network::header_ready(prefix) != header_done_at_once(prefix)) {
      __builtin_trap();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ostrel::network::get_logger()->set_level(spdlog::level::off);
  std::cout.rdbuf(echo_sink().rdbuf()); // the command echo
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
  case 0:
    serve(input);
    break;
  case 1:
    (void)ostrel::pres_client::command_from_body(input);
    (void)ostrel::pres_client::escaped_excerpt(input);
    break;
  case 3:
    scan_in_pieces(input);
    break;
  default:
    try {
      (void)ostrel::pres_client::command_from_relay_answer(input);
    } catch (const std::exception&) {
      // A bad answer is an error the poller logs; only crashes count here.
    }
    break;
  }
  echo_sink().str(std::string()); // would otherwise grow over the run
  return 0;
}
