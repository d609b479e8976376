#pragma once
// A small plain-HTTP server on IPv4: connections are accepted as they come, and their request headers read, by
// a thread of its own; the rest of the reading, handling and writing all happen inside `run_for` on the caller's
// thread. One request per connection.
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
  // Time a connection has to deliver its request header, and its whole request; then it is closed. A browser
  // sends its header at once: only a peer holding the connection needs longer.
  std::chrono::milliseconds header_timeout{2000};
  std::chrono::milliseconds read_timeout{5000};
  // Time to take the answer; then, after an answer to a request whose body was not read, the time the peer has
  // to stop sending before the connection is closed (closing on unread bytes resets it, and the peer could lose
  // the answer).
  std::chrono::milliseconds write_timeout{5000};
  std::chrono::milliseconds linger_timeout{1000};
  // Headers are read off the owner's thread: at most `max_sessions` connections wait for theirs, and a newcomer
  // beyond that closes the oldest of them. Connections whose header is whole get sessions; at `max_sessions`
  // sessions such a one closes the oldest that has not shown a header the handler lets on, or is itself closed
  // when there is none. Connections beyond `max_sessions_per_peer` from one address are closed at once, so that
  // one peer cannot take the room of the others (a phone and a browser need a few each).
  std::size_t max_sessions = 512;
  std::size_t max_sessions_per_peer = 16;
};

// Counters of the listener (read on the owner thread).
struct SessionCounts {
  // Connections held: still waiting for their header, and sessions.
  std::size_t open = 0;
  // Connections closed at once for want of room: the server was full and every session had shown a header the
  // handler lets on.
  std::uint64_t refused = 0;
  std::uint64_t refused_per_peer = 0;
  // Connections closed, still short of such a header, to make room for a newer one: waiting for their header
  // while as many waited, or sessions when the server was full.
  std::uint64_t evicted = 0;
  std::uint64_t timed_out = 0;
  // Requests answered with an error status instead of the handler (malformed, too large).
  std::uint64_t rejected = 0;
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
  SessionCounts counts() const;

private:
  boost::asio::io_context io_;
  std::shared_ptr<HttpListener> listener_;
};

} // namespace ostrel::network
