#pragma once
// The online remote's connection to the relay service: pushes the lists for one user and fetches the next
// command that user's phone left there. Knows no threads and takes no lock.
//
// The relay's protocol names the user by the user name alone, with no secret: whoever knows the name could act
// as that user at the relay. The name is not treated as a secret here, and nothing else identifies the user.

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "network/http_client.h"
#include "network/network_context.h"
#include "network/present_client_interface.h"

namespace ostrel::pres_client::impl {

class RelayChannel {
public:
  // Reaches the relay once over TLS; throws std::runtime_error "Presentation Client Connection Error" when it
  // cannot.
  RelayChannel(std::string_view user, std::string_view host, std::string_view port,
               const network::client::ClientOptions& options = {});
  ~RelayChannel();
  RelayChannel(const RelayChannel&) = delete;
  RelayChannel& operator=(const RelayChannel&) = delete;

  void refresh_list(const std::list<std::string>& jump, const std::list<std::string>& move,
                    const std::list<std::string>& slowmo);
  void refresh_list(const std::list<std::string>& jump, const std::list<std::string>& slowmo);

  // The waiting command, or none when the relay answers null, {} or []. Throws on a transport failure or an
  // answer of any other shape.
  std::optional<PresentCommand> pop_current_control();

private:
  void refresh(nlohmann::json body);

  std::string user_;
  std::string host_;
  std::string port_;
  network::client::NetworkContext context_;
  std::unique_ptr<network::client::IHttpClient> client_;
};

} // namespace ostrel::pres_client::impl
