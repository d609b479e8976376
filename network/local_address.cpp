#include "network/local_address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>
#include <system_error>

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

std::string local_ipv4_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    throw std::system_error(errno, std::generic_category(), "getifaddrs");
  }
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  std::vector<boost::asio::ip::address> candidates;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) {
      continue;
    }
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      candidates.emplace_back(boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
    }
  }
  return pick_ipv4_address(candidates);
}

} // namespace ostrel::pres_client
