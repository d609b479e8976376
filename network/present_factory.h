#pragma once
// The connection modes the camera-move widget offers and the factory of the matching remote.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "network/present_client.h"
#include "network/present_client_interface.h"
#include "network/present_server.h"

namespace ostrel::pres_client {

// "Online Through Brimly", "Through Local".
std::vector<std::string> connection_modes();

struct RemoteSettings {
  impl::RelaySettings relay;
  std::int32_t local_port = 5000;
  impl::LocalServerOptions local;
};

// The settings `create_present_client` uses; replaced by the application (the relay's host is a setting).
RemoteSettings remote_settings();
void set_remote_settings(const RemoteSettings& settings);

// The online client for exactly "Online Through Brimly", else the local server; throws what the chosen remote
// throws when it cannot be made.
std::unique_ptr<IPresentClient> create_present_client(std::string_view user, std::string_view mode,
                                                      std::uint64_t interval_ms);
std::unique_ptr<IPresentClient> create_present_client(std::string_view user, std::string_view mode,
                                                      std::uint64_t interval_ms, const RemoteSettings& settings);

} // namespace ostrel::pres_client
