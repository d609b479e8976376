#pragma once
// Accepts connections for the HTTP server on a thread of its own, as they come, so that the kernel's queue of
// connections never fills between the owner's polls, and reads each one's request header there until it is
// whole. The owner is handed only connections whose header has come whole (or has passed the header limit, which
// its session answers), with the bytes read so far: its short slices then go to requests, never to peers that
// hold connections open without ending a header. On the accepting thread a connection past the cap per peer
// address is reset at once (its refusal logged per peer by the owner); one whose header deadline passes is
// closed; at `max_sessions` connections still reading their header, a newcomer closes the oldest of them. Inside
// the polls the connections handed over get sessions, within the session cap: at the cap one closes the oldest
// session that has not shown a header the handler lets on, or is closed itself when every open one has.
//
// Thread rules: the owner's thread (inside `run_for`) admits and serves; the accepting thread only accepts,
// refuses past the cap per peer, reads headers into `reading_` (its own) and hands them over through `waiting_`
// (under `mutex_`); `peers_` has its own lock; the atomics are written there and read by the owner.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "network/http_server.h"
#include "network/http_session.h"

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
  // The owner's counts with the accepting thread's: the connections it holds are open too. Owner thread.
  SessionCounts counts() const;

private:
  using Clock = std::chrono::steady_clock;
  struct Taken {
    int fd = -1;
    sockaddr_in from{};
    Clock::time_point accepted;
    // What the peer sent so far: its whole header once handed over, perhaps with more behind it.
    std::string bytes;
  };

  // The accepting thread.
  void accept_loop();
  // Accepting thread: takes what the listening socket holds, as long as the owner's line has room; whether the
  // owner has something to take or count.
  bool accept_ready();
  // Accepting thread: reads what `taken` sent; hands it over once its header is whole, closes it when its peer
  // has gone. False when it left `reading_` (`taken` is then gone).
  bool read_header(std::list<Taken>::iterator taken);
  // Accepting thread: closes connections whose header deadline has passed; the time to the next deadline.
  int close_late();
  void close_reading(std::list<Taken>::iterator taken, bool reset);
  // Owner thread: logs the refusals per peer, admits a batch of the connections handed over, comes again for the
  // rest.
  void take_waiting();
  // Has the owner take what is waiting, unless it is asked already.
  void ask_owner();
  // A session for the connection, or its close when the server is full of connections that have shown a header.
  void admit(Taken taken);
  void warn_full();
  void wake();

  boost::asio::io_context& io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<IHttpRequestHandler> handler_;
  ServerOptions options_;
  std::chrono::milliseconds header_deadline_;
  std::shared_ptr<SessionCounts> counts_;
  std::shared_ptr<RefusalLog> refusals_;
  std::shared_ptr<SessionQueue> queue_;
  std::shared_ptr<PeerCounts> peers_;
  std::string per_peer_refusal_;
  std::uint16_t port_ = 0;
  Clock::time_point last_full_warning_{};
  std::uint64_t evicted_warned_ = 0;

  // Accepting thread: connections still reading their header, oldest (and first due) first.
  std::list<Taken> reading_;
  std::unordered_map<int, std::list<Taken>::iterator> by_fd_;
  bool listening_ = true;
  bool out_of_descriptors_ = false;
  Clock::time_point out_of_descriptors_since_{};
  Clock::time_point last_descriptor_warning_{};

  std::mutex mutex_;
  std::deque<Taken> waiting_;
  bool take_posted_ = false;
  int wake_fd_ = -1;
  // Readiness of the listening socket, the wake-up and (edge-triggered) the connections reading their header.
  int events_fd_ = -1;
  // Connections taken and not yet admitted by the owner (reading their header, or handed over).
  std::atomic<std::size_t> held_{0};
  // Closed on the accepting thread still reading their header: for a newer one, or at their deadline.
  std::atomic<std::uint64_t> evicted_reading_{0};
  std::atomic<std::uint64_t> timed_out_reading_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

} // namespace ostrel::network
