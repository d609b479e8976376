/*
 * Picks an IPv4 address of this machine, and decides whether a host text with an optional port
 * names this machine at a given port. Both draw on one helper that reads the system's interface
 * list afresh at each call; nothing is kept between calls. A failed listing leaves the address
 * pick as an exception, but in the host check it counts as no match.
 */
#include "network/local_address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <cerrno>
#include <memory>
#include <system_error>

#include <boost/beast/core/string.hpp>

namespace ostrel::pres_client {

std::string pick_ipv4_address(const std::vector<boost::asio::ip::address>& candidates) {
  const boost::asio::ip::address* loopback = nullptr;
  for (const auto& address : candidates) {
    if (!address.is_v4()) {
      continue;
    }
    if (!address.is_loopback()) {
      return address.to_string();
    }
    if (loopback == nullptr) {
      loopback = &address;
    }
  }
  return loopback ? loopback->to_string() : std::string();
}

namespace {
// The addresses of the interfaces that are up; `with_v6` adds the IPv6 ones.
std::vector<boost::asio::ip::address> interface_addresses(bool with_v6) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    throw std::system_error(errno, std::generic_category(), "getifaddrs");
  }
  // Frees the list on every way out, also when growing the vector throws.
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  std::vector<boost::asio::ip::address> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An entry may carry no address, so the null test must precede reading its family.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) {
      continue;
    }
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      addresses.emplace_back(boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
    } else if (with_v6 && entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      boost::asio::ip::address_v6::bytes_type bytes;
      std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr), bytes.begin());
      // Made from the bytes alone, so its scope id is zero; comparing addresses counts the scope
      // too.
      addresses.emplace_back(boost::asio::ip::address_v6(bytes));
    }
  }
  return addresses;
}
} // namespace

std::string local_ipv4_address() { return pick_ipv4_address(interface_addresses(false)); }

// "[::1]:8080" has its bracket at 4, so the name is "::1" and the port "8080".
bool is_own_host(std::string_view host, std::uint16_t port) {
  std::string_view name = host;
  std::string_view port_text;
  if (!name.empty() && name.front() == '[') {
    const auto close = name.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    if (close + 1 < name.size()) {
      if (name[close + 1] != ':') {
        return false;
      }
      port_text = name.substr(close + 2);
    }
    name = name.substr(1, close - 1);
  } else if (const auto colon = name.find(':'); colon != std::string_view::npos) {
    port_text = name.substr(colon + 1);
    name = name.substr(0, colon);
  }
  // A missing or empty port means 80. The comparison is textual: "080" does not match 80.
  if (port_text.empty() ? port != 80 : port_text != std::to_string(port)) {
    return false;
  }
  if (name.empty()) {
    return false;
  }
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(name), ec);
  if (!ec) {
    if (address.is_loopback()) {
      return true;
    }
    try {
      const auto own = interface_addresses(true);
      return std::find(own.begin(), own.end(), address) != own.end();
    } catch (const std::system_error&) {
      return false;
    }
  }
  const auto iequals = [](std::string_view a, std::string_view b) {
    return boost::beast::iequals(boost::beast::string_view(a.data(), a.size()),
                                 boost::beast::string_view(b.data(), b.size()));
  };
  if (iequals(name, "localhost")) {
    return true;
  }
  // The last byte stays zero, since a truncated name may come back unterminated.
  std::array<char, 256> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0 || buffer[0] == '\0') {
    return false;
  }
  const std::string machine = buffer.data();
  return iequals(name, machine) || iequals(name, machine + ".local");
}

} // namespace ostrel::pres_client
