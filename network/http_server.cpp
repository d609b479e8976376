#include "network/http_server.h"

#include "network/http_listener.h"
#include "network/logger.h"

namespace ostrel::network {

HttpServer::HttpServer(int port, std::shared_ptr<IHttpRequestHandler> handler, const ServerOptions& options)
    : listener_(std::make_shared<HttpListener>(io_, port, std::move(handler), options)) {
  listener_->start();
}

HttpServer::~HttpServer() {
  listener_->stop();
  io_.stop();
  listener_.reset();
  // The I/O context goes last: its pending operations hold the last owners of the listener and the sessions.
}

std::size_t HttpServer::run_for(std::int64_t ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::size_t ran = 0;
  // Sessions catch what their handler throws; this is the last guard so that nothing leaves the poll.
  while (std::chrono::steady_clock::now() < deadline && !io_.stopped()) {
    try {
      ran += io_.run_until(deadline);
    } catch (const std::exception& e) {
      get_logger()->error("Http server handler failed: {}", e.what());
    }
  }
  return ran;
}

std::uint16_t HttpServer::port() const { return listener_->port(); }

SessionCounts HttpServer::counts() const { return listener_->counts(); }

} // namespace ostrel::network
