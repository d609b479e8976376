#include "network/http_listener.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include "network/http_session.h"
#include "network/logger.h"

namespace ostrel::network {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using boost::system::system_error;

HttpListener::HttpListener(asio::io_context& io, int port, std::shared_ptr<IHttpRequestHandler> handler,
                           const ServerOptions& options)
    : io_(io), acceptor_(io), handler_(std::move(handler)), options_(options),
      counts_(std::make_shared<SessionCounts>()) {
  const tcp::endpoint endpoint(options_.address, static_cast<std::uint16_t>(port));
  error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) {
    throw system_error(ec, "open");
  }
  acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) {
    throw system_error(ec, "set_option");
  }
  acceptor_.bind(endpoint, ec);
  if (ec) {
    throw system_error(ec, "bind");
  }
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    throw system_error(ec, "listen");
  }
  port_ = acceptor_.local_endpoint().port();
}

void HttpListener::accept_next() {
  acceptor_.async_accept(asio::make_strand(io_),
                         boost::beast::bind_front_handler(&HttpListener::on_accept, shared_from_this()));
}

void HttpListener::on_accept(error_code ec, tcp::socket socket) {
  get_logger()->debug("Async Connect Handle");
  if (!ec) {
    if (counts_->open >= options_.max_sessions) {
      // Past the cap the connection is closed unanswered, so idle peers cannot exhaust descriptors.
      if (counts_->refused++ == 0) {
        get_logger()->warn("Http server at its limit of {} open connections; further ones are closed (counted)",
                           options_.max_sessions);
      }
      socket.close(ec);
    } else {
      std::make_shared<HttpSession>(std::move(socket), handler_, options_, counts_)->read_request();
    }
  }
  accept_next();
}

} // namespace ostrel::network
