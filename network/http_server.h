#pragma once
// A small plain-HTTP server on IPv4 with no thread of its own: accepting, reading, handling and writing all
// happen inside `run_for` on the caller's thread. One request per connection.
//
// Thread rules: one owner thread constructs, runs and destroys it (never from inside its own `run_for`).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "network/http_request_handler.h"

namespace ostrel::network {

class HttpListener;

struct ServerOptions {
  // 0.0.0.0 by default; tests bind loopback.
  boost::asio::ip::address_v4 address = boost::asio::ip::address_v4::any();
  // Time a connection has to deliver its whole request, and to take the answer; then it is closed.
  std::chrono::milliseconds read_timeout{5000};
  std::chrono::milliseconds write_timeout{5000};
  // Open connections beyond this are closed at once.
  std::size_t max_sessions = 512;
};

// Counters of the listener (one owner thread, no lock).
struct SessionCounts {
  std::size_t open = 0;
  std::uint64_t refused = 0;
  std::uint64_t timed_out = 0;
};

class HttpServer {
public:
  // Listening from here on; throws a system error beginning "open", "set_option", "bind" or "listen".
  // `port` 0 takes a free port (see `port()`).
  HttpServer(int port, std::shared_ptr<IHttpRequestHandler> handler, const ServerOptions& options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves on the calling thread for `ms` milliseconds; returns the number of handlers run. Nothing a peer
  // sends makes it throw.
  std::size_t run_for(std::int64_t ms);

  std::uint16_t port() const;
  const SessionCounts& counts() const;

private:
  boost::asio::io_context io_;
  std::shared_ptr<HttpListener> listener_;
};

} // namespace ostrel::network
