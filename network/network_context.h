#pragma once
// The client side's network context: an I/O context kept alive by a work guard and run on one background
// worker once started, and the factory of HTTP(S) clients.
//
// Thread rules: constructed, started and destroyed on one thread; the worker only runs the I/O context.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string_view>

namespace ostrel::network::client {

class IHttpClient;

// How a client made by `create_client` behaves on the wire.
struct ClientOptions {
  // Limit of each blocking step (resolve, connect, handshake, write, read, shutdown): a silent server never
  // holds the caller longer than this per step.
  std::chrono::milliseconds step_timeout{5000};
  // Certificates (PEM files) trusted for server authentication besides the system store.
  std::filesystem::path extra_trust_folder;
};

class NetworkContext {
public:
  NetworkContext();
  ~NetworkContext();
  NetworkContext(const NetworkContext&) = delete;
  NetworkContext& operator=(const NetworkContext&) = delete;

  // Runs the I/O context on a background worker; called at most once.
  void start();

  // A client for host:port over TLS (`tls`) or plain TCP, speaking HTTP `version` (11 or 10), after one trial
  // connection; null (and an error line on "OstrelNet") when the server cannot be reached or verified.
  std::unique_ptr<IHttpClient> create_client(std::string_view host, std::string_view port, bool tls, int version,
                                             const ClientOptions& options = {});

  boost::asio::io_context& io_context() { return io_; }

private:
  boost::asio::io_context io_;
  std::future<void> worker_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
};

} // namespace ostrel::network::client
