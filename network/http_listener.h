#pragma once
// Accepts connections for the HTTP server on a thread of its own, as they come, so that the kernel's queue of
// connections never fills between the owner's polls; inside the polls each one taken gets one session, within the
// session cap and the cap per peer address. Past the cap per peer a connection is closed at once, its refusal
// logged per peer; at the session cap it closes the oldest session that has not shown a header the handler lets
// on (or is closed itself when every open one has).
//
// Thread rules: the owner's thread (inside `run_for`) admits and serves; the accepting thread only accepts,
// closes connections whose peer has already gone, and hands the rest over through `waiting_` (under `mutex_`).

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
  };

  // The accepting thread.
  void accept_loop();
  // Owner thread: admits a batch of the connections taken, and comes again for the rest.
  void take_waiting();
  // A session for the connection, or its close when it is past a cap.
  void admit(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& remote);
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
  std::string per_peer_refusal_;
  std::uint16_t port_ = 0;
  Clock::time_point last_full_warning_{};

  std::mutex mutex_;
  std::deque<Taken> waiting_;
  bool take_posted_ = false;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

} // namespace ostrel::network
