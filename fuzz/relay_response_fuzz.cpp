// The relay client's reading of an HTTP response: whatever bytes a relay sends on a real loopback connection,
// then a clean close (first byte even) or a reset (odd), `read_response` gives a body or throws; it never
// crashes, hangs or keeps more than its limits.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "network/hclient.h"

namespace {

struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::terminate();
    }
    port = ntohs(addr.sin_port);
  }
};

Listener& listener() {
  static Listener l;
  return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 256 * 1024) {
    return 0;
  }
  using ostrel::network::client::HClient;
  ostrel::network::client::ClientOptions options;
  options.step_timeout = std::chrono::milliseconds(2000);
  HClient<ostrel::network::internal_::Stream> client(nullptr, "127.0.0.1", std::to_string(listener().port), options);
  client.connect();
  const int peer = ::accept(listener().fd, nullptr, nullptr);
  if (peer < 0) {
    return 0;
  }
  const bool reset = (data[0] & 1) != 0;
  std::size_t sent = 1;
  while (sent < size) {
    const auto n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  if (reset) {
    const linger abort{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  } else {
    ::shutdown(peer, SHUT_WR);
  }
  ::close(peer);
  try {
    const std::string body = client.read_response();
    (void)body;
  } catch (const std::exception&) {
    // A refusal of the bytes is the expected outcome for most inputs.
  }
  try {
    client.disconnect();
  } catch (const std::exception&) {
  }
  return 0;
}
