#include "network/http_listener.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include <fmt/format.h>

#include "network/http_session.h"
#include "network/logger.h"
#include "network/refusal_log.h"

namespace ostrel::network {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using boost::system::system_error;

namespace {
// Connections taken per completed accept besides its own; a bound, so that one poll's slice is not overrun.
constexpr int accept_batch = 256;
} // namespace

HttpListener::HttpListener(asio::io_context& io, int port, std::shared_ptr<IHttpRequestHandler> handler,
                           const ServerOptions& options)
    : io_(io), acceptor_(io), handler_(std::move(handler)), options_(options),
      counts_(std::make_shared<SessionCounts>()), refusals_(std::make_shared<RefusalLog>(io.get_executor())),
      per_peer_refusal_(fmt::format("past the limit of {} connections", options_.max_sessions_per_peer)) {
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
  // Accepting in a batch asks for what is waiting without ever blocking.
  acceptor_.non_blocking(true, ec);
  if (ec) {
    throw system_error(ec, "set_option");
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
    error_code gone;
    const auto remote = socket.remote_endpoint(gone);
    if (!gone) {
      admit(std::move(socket), remote);
    }
    // The connections already waiting are taken at once, not one trip through the reactor each: behind a peer that
    // reconnects as fast as it is refused, the phone's connection waits in the same queue.
    for (int i = 0; i < accept_batch; ++i) {
      tcp::socket next(asio::make_strand(io_));
      tcp::endpoint remote;
      acceptor_.accept(next, remote, ec);
      if (ec) {
        break;
      }
      admit(std::move(next), remote);
    }
  }
  accept_next();
}

void HttpListener::admit(tcp::socket socket, const tcp::endpoint& remote) {
  error_code ignored;
  const auto peer = remote.address().to_v4();
  const auto from_peer = counts_->open_per_peer.find(peer.to_uint());
  if (counts_->open >= options_.max_sessions) {
    // Past the cap the connection is closed unanswered, so idle peers cannot exhaust descriptors.
    if (counts_->refused++ == 0) {
      get_logger()->warn("Http server at its limit of {} open connections; further ones are closed (counted)",
                         options_.max_sessions);
    }
    socket.close(ignored);
  } else if (from_peer != counts_->open_per_peer.end() && from_peer->second >= options_.max_sessions_per_peer) {
    // One peer holding many connections (trickling its headers) must leave room for the phone.
    ++counts_->refused_per_peer;
    refusals_->note(peer, per_peer_refusal_);
    // A reset rather than a close: nothing to say to it, and nothing left behind for the kernel to wind down.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  } else {
    std::make_shared<HttpSession>(std::move(socket), peer, handler_, options_, counts_, refusals_)->read_request();
  }
}

} // namespace ostrel::network
