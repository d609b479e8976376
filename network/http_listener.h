#pragma once
// Accepts connections for the HTTP server on a thread of its own, as they come, so that the kernel's queue of
// connections never fills between the owner's polls. A connection past the cap per peer address is reset there
// at once (its refusal logged per peer by the owner); inside the polls the others get sessions, within the
// session cap. While they wait for the owner, the accepting thread watches what the connections send: those whose
// request header has come whole are admitted first, and at the cap such a one closes the oldest session that has
// not shown a header the handler lets on (or is closed itself when every open one has); the others wait for room,
// and when the line is full a newcomer takes the place of the oldest of them. So a request sent whole never waits
// behind peers that hold connections open without ever ending a header, and those peers cannot keep the owner
// busy swapping one such connection for another.
//
// Thread rules: the owner's thread (inside `run_for`) admits and serves; the accepting thread only accepts,
// refuses past the cap per peer, closes connections whose peer has already gone, looks (without reading) at
// what the waiting ones sent, and hands them over through `waiting_` (under `mutex_`); `peers_` has its own lock.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "network/http_server.h"

namespace ostrel::network {

class PeerCounts;
class RefusalLog;
class SessionQueue;

class HttpListener : public std::enable_shared_from_this<HttpListener> {
public:
  HttpListener(boost::asio::io_context& io, int port, std::shared_ptr<IHttpRequestHandler> handler,
               const ServerOptions& options);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Starts the accepting thread. Owner thread, once.
  void start();
  // Stops and joins it; the connections it took that were not yet admitted are closed. Owner thread.
  void stop();
  std::uint16_t port() const { return port_; }
  const SessionCounts& counts() const { return *counts_; }

private:
  using Clock = std::chrono::steady_clock;
  struct Taken {
    int fd;
    sockaddr_in from;
    // The peer has sent a whole request header (set by the accepting thread, under `mutex_`).
    bool whole = false;
  };

  // The accepting thread.
  void accept_loop();
  // Accepting thread: marks the waiting connections that have sent more since they were last looked at.
  void look_at_senders();
  bool waiting_empty();
  // Accepting thread, under `mutex_`: resets the oldest waiting connection that has not shown a whole header;
  // false when there is none.
  bool evict_oldest_waiting();
  // Owner thread: logs the refusals per peer, admits a batch of the connections taken, and comes again for the rest.
  void take_waiting();
  // Has the owner take what is waiting, unless it is asked already.
  void ask_owner();
  // A session for the connection, or its close when the server is full of connections that have shown a header.
  void admit(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address_v4& peer);
  void warn_full();
  void wake();

  boost::asio::io_context& io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<IHttpRequestHandler> handler_;
  ServerOptions options_;
  std::shared_ptr<SessionCounts> counts_;
  std::shared_ptr<RefusalLog> refusals_;
  std::shared_ptr<SessionQueue> queue_;
  std::shared_ptr<PeerCounts> peers_;
  std::string per_peer_refusal_;
  std::uint16_t port_ = 0;
  Clock::time_point last_full_warning_{};

  std::mutex mutex_;
  std::deque<Taken> waiting_;
  bool take_posted_ = false;
  int wake_fd_ = -1;
  // Edge-triggered readiness of the waiting connections, for the accepting thread.
  int senders_fd_ = -1;
  // Waiting connections closed for newer ones, not yet counted by the owner.
  std::atomic<std::uint64_t> evicted_waiting_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

} // namespace ostrel::network
