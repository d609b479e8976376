#pragma once
// Accepts connections for the HTTP server and gives each one session, within the session cap and the cap per
// peer address; connections past either are closed at once, and their refusals logged per peer.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

#include "network/http_server.h"

namespace ostrel::network {

class RefusalLog;

class HttpListener : public std::enable_shared_from_this<HttpListener> {
public:
  HttpListener(boost::asio::io_context& io, int port, std::shared_ptr<IHttpRequestHandler> handler,
               const ServerOptions& options);

  void accept_next();
  std::uint16_t port() const { return port_; }
  const SessionCounts& counts() const { return *counts_; }

private:
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  // A session for the connection, or its close when it is past a cap.
  void admit(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& remote);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<IHttpRequestHandler> handler_;
  ServerOptions options_;
  std::shared_ptr<SessionCounts> counts_;
  std::shared_ptr<RefusalLog> refusals_;
  std::string per_peer_refusal_;
  std::uint16_t port_ = 0;
};

} // namespace ostrel::network
