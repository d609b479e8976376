#pragma once
// The address a phone on the local network can reach this computer at.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace ostrel::pres_client {

// The first IPv4 address that is not loopback, else the first loopback one, else "" (IPv6 only). Host-name
// resolution on many systems gives a loopback alias (127.0.1.1) a phone cannot use, hence the preference.
std::string pick_ipv4_address(const std::vector<boost::asio::ip::address>& candidates);

// `pick_ipv4_address` over the addresses of the interfaces that are up; throws a system error
// ("getifaddrs") when they cannot be listed.
std::string local_ipv4_address();

// Whether a Host header value names this machine on `port`: a loopback address, an address of an interface that
// is up, "localhost", or the host name (also with ".local"), followed by ":<port>" (the port may be left out
// only for port 80). A name that merely resolves here (DNS rebinding) is not one of them.
bool is_own_host(std::string_view host, std::uint16_t port);

} // namespace ostrel::pres_client
