#pragma once
// The address a phone on the local network can reach this computer at.

#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace ostrel::pres_client {

// The first IPv4 address that is not loopback, else the first loopback one, else "" (IPv6 only). Host-name
// resolution on many systems gives a loopback alias (127.0.1.1) a phone cannot use, hence the preference.
std::string pick_ipv4_address(const std::vector<boost::asio::ip::address>& candidates);

// `pick_ipv4_address` over the addresses of the interfaces that are up; throws a system error
// ("getifaddrs") when they cannot be listed.
std::string local_ipv4_address();

} // namespace ostrel::pres_client
