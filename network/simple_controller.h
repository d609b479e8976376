#pragma once
// The local remote's request handler: serves the control page under the per-run token path, the published
// lists, and queues the commands that the page sends.
//
// Every route lives under "/<token>/"; anything else is refused (403), as is a Host that is not this machine's
// (a page on a rebinding name). The command POST also needs
// "Content-Type: application/json" and, when the browser sends an Origin, the server's own origin, so that no
// other web page the presenter opens can drive the show. A command body over `command_body_limit` gets 413
// unparsed, so that no body holds the poll (and the editor's frame) while it is parsed.
//
// Thread rules: `handle` runs inside the server's poll on the owner's thread, the only thread that touches the
// lists and the queue; no lock.

#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "network/http_request_handler.h"
#include "network/present_client_interface.h"

namespace ostrel::pres_client {

class SimpleController : public network::IHttpRequestHandler {
public:
  // `token`: the unguessable path segment every request must start with; not empty.
  explicit SimpleController(std::string token);

  void handle(network::Request& request, network::Response& response) override;
  // A Host that is not this machine's (once `set_port` told the port), or a path without the token: 403.
  bool refuse_header(const network::Request& header, network::Response& response) override;
  // The token replaced by "<token>".
  std::string loggable_target(std::string_view target) const override;
  // The port the server listens on; from then on the Host must name this machine on it.
  void set_port(std::uint16_t port) { port_ = port; }

  // The lists as {"jump_list":[...],"move_list":[...],"slowmo_list":[...]}, prefixed items, members only for
  // non-empty lists; "null" when all are empty.
  std::string get_user_list() const;
  // The asset named by the target's last path segment (after '/' or '\'); none for an unknown name.
  static std::optional<std::string_view> get_css(std::string_view target);
  static std::optional<std::string_view> get_js(std::string_view target);

  const std::string& token() const { return token_; }

  std::list<std::string> jump_list;
  std::list<std::string> move_list;
  std::list<std::string> slowmo_list;
  std::deque<PresentCommand> commands;

private:
  void route(std::string_view target, network::Request& request, network::Response& response);
  void add_command(network::Request& request, network::Response& response);
  bool has_token(std::string_view target) const;

  std::string token_;
  std::uint16_t port_ = 0;
};

} // namespace ostrel::pres_client
