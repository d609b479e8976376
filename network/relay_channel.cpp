/*
 * Posts JSON to the relay for one user through a single client, opened in the constructor and used
 * by the later calls. Both refresh_list overloads build a body and hand it to refresh, which adds
 * the user name and logs the reply without examining it. pop_current_control sends the name alone
 * and lets command_from_relay_answer judge the reply.
 */
#include "network/relay_channel.h"

#include <stdexcept>

#include "network/pres_logger.h"
#include "network/remote_command.h"

namespace ostrel::pres_client::impl {

namespace {
// A list without items goes out as null, not as an empty array.
nlohmann::json list_value(const std::list<std::string>& items) {
  if (items.empty()) {
    return nullptr;
  }
  return nlohmann::json(items);
}
} // namespace

RelayChannel::RelayChannel(std::string_view user, std::string_view host, std::string_view port,
                           const network::client::ClientOptions& options)
    : user_(user), host_(host), port_(port) {
  client_ = context_.create_client(host_, port_, true, 11, options);
  if (!client_) {
    get_logger()->error("Presentation Client Cannot connect to {} {}", host_, port_);
    throw std::runtime_error("Presentation Client Connection Error");
  }
  context_.start();
  get_logger()->info("Presentation Client Created Successfully");
}

// The client goes before the context_ that created it.
RelayChannel::~RelayChannel() { client_.reset(); }

void RelayChannel::refresh(nlohmann::json body) {
  body["username"] = user_;
  const auto reply = client_->post("/kelvo/refresh_list", body);
  get_logger()->info("Sync with remote: {}", escaped_excerpt(reply));
}

void RelayChannel::refresh_list(const std::list<std::string>& jump, const std::list<std::string>& move,
                                const std::list<std::string>& slowmo) {
  // A brace list of pairs that each start with a string becomes a JSON object, which refresh needs
  // to add a member by key.
  refresh({{"cam_positions", list_value(jump)},
           {"move_positions", list_value(move)},
           {"slowmo_positions", list_value(slowmo)}});
}

// Leaves move_positions out altogether, whereas an empty move list in the other overload sends it
// as null.
void RelayChannel::refresh_list(const std::list<std::string>& jump, const std::list<std::string>& slowmo) {
  refresh({{"cam_positions", list_value(jump)}, {"slowmo_positions", list_value(slowmo)}});
}

std::optional<PresentCommand> RelayChannel::pop_current_control() {
  const auto reply = client_->post("/kelvo/pop_current_control", nlohmann::json{{"username", user_}});
  return command_from_relay_answer(reply);
}

} // namespace ostrel::pres_client::impl
