#pragma once
// A loopback HTTPS server for tests, one connection at a time on its own thread: TLS with a chosen certificate
// chain and protocol range, one request per connection, the reply made by a handler.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "network/support/test_pki.h"

namespace test_net {

struct TlsRequest {
  std::string target;
  std::string body;
  std::string sni;
};

struct TlsServerOptions {
  int min_version = 0x0303; // TLS 1.2
  int max_version = 0;      // highest
  // Whether the server answers the client's closing alert with its own (false: it just closes).
  bool close_notify = true;
  // Whether the server resets the connection right after its answer (as some relays' front ends do).
  bool reset_after_answer = false;
};

class TlsServer {
public:
  // The reply body for a request, or none to close without answering.
  using Handler = std::function<std::optional<std::string>(const TlsRequest&)>;

  TlsServer(const Identity& server, std::vector<Identity> chain, Handler handler, TlsServerOptions options = {});
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<TlsRequest> requests() const;
  int handshakes_failed() const { return failed_; }
  int handshakes_done() const { return done_; }

private:
  void run();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  Handler handler_;
  TlsServerOptions options_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<TlsRequest> requests_;
  std::atomic<int> failed_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int> current_fd_{-1};
  std::thread thread_;
};

} // namespace test_net
