/*
 * Answers the remote's HTTP requests and collects its commands. A request first passes
 * refuse_header, which checks the token and the host; handle then strips the token prefix and
 * route picks the page, an asset, the lists or add_command. The lists flow out through
 * get_user_list with a prefix on each item, and accepted commands are appended to the public
 * commands queue. Refusals are written straight into the response, so a caller needs only to stop.
 */
#include "network/simple_controller.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "network/local_address.h"
#include "network/logger.h"
#include "network/remote_command.h"
#include "network/remote_page.h"

namespace ostrel::pres_client {

namespace http = boost::beast::http;

namespace {
std::string_view view(boost::beast::string_view s) { return {s.data(), s.size()}; }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Both slash kinds count as separators: "/kelvo/static/css/style.css" gives "style.css", and a
// target without either is returned whole.
std::string_view file_name(std::string_view target) {
  const auto cut = target.find_last_of("/\\");
  return cut == std::string_view::npos ? target : target.substr(cut + 1);
}

void answer(network::Response& response, http::status status, std::string_view content_type, std::string body) {
  response.result(status);
  response.set(http::field::content_type, boost::beast::string_view(content_type.data(), content_type.size()));
  response.body() = std::move(body);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for bytes above 0x7f.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "application/json", parameters such as "; charset=utf-8" allowed.
bool is_json_content(std::string_view content_type) {
  // Without a semicolon find gives npos, and substr then takes the whole value.
  auto type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) {
    type.remove_suffix(1);
  }
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) {
    type.remove_prefix(1);
  }
  return lower(type) == "application/json";
}

// No Origin (not a browser, or a same-origin navigation) passes; otherwise it must be this server's own.
bool same_origin(const network::Request& request) {
  const auto origin = request.find(http::field::origin);
  if (origin == request.end()) {
    return true;
  }
  const auto host = request.find(http::field::host);
  if (host == request.end()) {
    return false;
  }
  return lower(view(origin->value())) == "http://" + lower(view(host->value()));
}

nlohmann::json prefixed(const std::list<std::string>& items, std::string_view prefix) {
  auto array = nlohmann::json::array();
  for (const auto& item : items) {
    array.push_back(std::string(prefix) + item);
  }
  return array;
}
} // namespace

SimpleController::SimpleController(std::string token) : token_(std::move(token)) {
  // An empty token would reduce the required prefix to "/", and loggable_target would find a match
  // at every position and never finish.
  if (token_.empty()) {
    throw std::invalid_argument("the remote's token must not be empty");
  }
}

// Accepts the prefix alone or followed by a slash: for token "abc", "/abc" and "/abc/x" pass but
// "/abcd" does not. The length test must come first, as the comparison reads prefix.size() bytes
// of the target.
bool SimpleController::has_token(std::string_view target) const {
  const std::string prefix = "/" + token_;
  // Compared in constant time, so the answer's timing tells nothing about the token.
  return target.size() >= prefix.size() && CRYPTO_memcmp(target.data(), prefix.data(), prefix.size()) == 0 &&
         (target.size() == prefix.size() || target[prefix.size()] == '/');
}

// Returns true when the request is refused, with the 403 already written; otherwise the response
// is left untouched.
bool SimpleController::refuse_header(const network::Request& header, network::Response& response) {
  bool allowed = has_token(view(header.target()));
  // Until set_port is called port_ is 0 and the Host is not checked.
  if (allowed && port_ != 0) {
    const auto host = header.find(http::field::host);
    allowed = host != header.end() && is_own_host(view(host->value()), port_);
    if (!allowed) {
      network::get_logger()->warn("Remote request for a foreign host refused");
    }
  }
  if (!allowed) {
    answer(response, http::status::forbidden, "text/plain", "Forbidden");
  }
  return !allowed;
}

std::string SimpleController::loggable_target(std::string_view target) const {
  std::string out(target);
  // Resumes 7 characters on, the length of "<token>", so the inserted text is not searched again;
  // a token such as "token" would otherwise match inside its own replacement forever.
  for (auto at = out.find(token_); at != std::string::npos; at = out.find(token_, at + 7)) {
    out.replace(at, token_.size(), "<token>");
  }
  return out;
}

void SimpleController::handle(network::Request& request, network::Response& response) {
  // Checked here as well, so handle does not rely on refuse_header having been called beforehand;
  // the substr below needs the prefix to be present.
  if (refuse_header(request, response)) {
    return;
  }
  const auto target = view(request.target());
  const std::string prefix = "/" + token_;
  if (target.size() == prefix.size()) {
    // The page names its assets relative to its folder; send the browser there.
    response.result(http::status::found);
    response.set(http::field::location, prefix + "/");
    return;
  }
  // The slash after the token is kept, so "/abc/kelvo/get_user_list" is routed as
  // "/kelvo/get_user_list".
  route(target.substr(prefix.size()), request, response);
}

// Suffixes are tested before the named routes, so any target ending in .css or .js is taken as an
// asset and gets 404 when its name is unknown. Other unknown targets get a plain 200 text.
void SimpleController::route(std::string_view target, network::Request& request, network::Response& response) {
  if (target == "/") {
    answer(response, http::status::ok, "text/html", std::string(remote_page()));
  } else if (ends_with(target, ".css")) {
    auto sheet = get_css(target);
    sheet ? answer(response, http::status::ok, "text/css", std::string(*sheet))
          : answer(response, http::status::not_found, "text/plain", "Not Found");
  } else if (ends_with(target, ".js")) {
    auto script = get_js(target);
    script ? answer(response, http::status::ok, "text/javascript", std::string(*script))
           : answer(response, http::status::not_found, "text/plain", "Not Found");
  } else if (target == "/kelvo/get_user_list") {
    answer(response, http::status::ok, "application/json", get_user_list());
  } else if (target == "/kelvo/add_current_control") {
    if (request.method() == http::verb::post) {
      add_command(request, response);
    }
  } else {
    answer(response, http::status::ok, "text/plain", "Hello World");
  }
}

// Checks run from cheap to costly, and each failure answers and returns before anything is queued.
// On success only the queue changes; the response stays as the caller passed it in.
void SimpleController::add_command(network::Request& request, network::Response& response) {
  const auto content_type = request.find(http::field::content_type);
  if (content_type == request.end() || !is_json_content(view(content_type->value()))) {
    // A form or text/plain POST is what another web page can send without asking; only JSON is taken.
    answer(response, http::status::unsupported_media_type, "text/plain", "Unsupported Media Type");
    return;
  }
  if (!same_origin(request)) {
    network::get_logger()->warn("Remote command from a foreign origin refused");
    answer(response, http::status::forbidden, "text/plain", "Forbidden");
    return;
  }
  // Outside bytes: echoed only as a bounded, escaped excerpt.
  std::cout << escaped_excerpt(request.body()) << '\n';
  // command_from_body has the same limit but would only report none, giving 400; testing here lets
  // the sender see 413. A body of exactly 16384 bytes still passes.
  if (request.body().size() > command_body_limit) {
    answer(response, http::status::payload_too_large, "text/plain", "Payload Too Large");
    return;
  }
  auto command = command_from_body(request.body());
  // None covers bad syntax, too deep nesting and a wrong shape alike.
  if (!command) {
    answer(response, http::status::bad_request, "text/plain", "Bad Request");
    return;
  }
  commands.push_back(std::move(*command));
}

std::string SimpleController::get_user_list() const {
  nlohmann::json reply; // null until a member is added
  // Indexing a null value with a key turns it into an object, so the first non-empty list decides
  // between "null" and an object. With only "Intro" in jump_list the reply is
  // {"jump_list":["jump_Intro"]}.
  if (!jump_list.empty()) {
    reply["jump_list"] = prefixed(jump_list, "jump_");
  }
  if (!move_list.empty()) {
    reply["move_list"] = prefixed(move_list, "move_");
  }
  if (!slowmo_list.empty()) {
    reply["slowmo_list"] = prefixed(slowmo_list, "slow_");
  }
  // Names come from the user; ones that are not valid UTF-8 are replaced rather than failing the reply.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string_view> SimpleController::get_css(std::string_view target) {
  // Only the last segment counts, so the folders in the target are not checked.
  return remote_style_sheet(file_name(target));
}

std::optional<std::string_view> SimpleController::get_js(std::string_view target) {
  return remote_script(file_name(target));
}

} // namespace ostrel::pres_client
