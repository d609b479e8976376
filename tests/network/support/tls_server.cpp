/*
 * Answers HTTPS on loopback with blocking Asio and Beast calls. The constructor sets up the TLS
 * context, binds a free port and then starts a thread on which run takes connections one after
 * another: handshake, one request, the handler's reply, and a close in the style the options ask
 * for. The handler therefore runs on the server's thread. Tests read the results through atomic
 * counters and a list of requests kept under a mutex.
 */
#include "network/support/tls_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <openssl/ssl.h>

namespace test_net {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// The acceptor is built on io, so io must be declared before it and is destroyed after it.
struct TlsServer::Impl {
  asio::io_context io;
  asio::ssl::context ctx{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
};

TlsServer::TlsServer(const Identity& server, std::vector<Identity> chain, Handler handler, TlsServerOptions options)
    : impl_(std::make_unique<Impl>()), handler_(std::move(handler)), options_(options) {
  SSL_CTX* ctx = impl_->ctx.native_handle();
  // The server offers whatever a case gives it (weak signatures, small keys): judging them is the client's part.
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, options_.min_version);
  SSL_CTX_set_max_proto_version(ctx, options_.max_version);
  SSL_CTX_use_certificate(ctx, server.cert.get());
  for (const auto& extra : chain) {
    // SSL_CTX_add_extra_chain_cert takes over a reference instead of adding one. Without this
    // extra one, the context and the Identity would both release the same reference.
    X509_up_ref(extra.cert.get());
    SSL_CTX_add_extra_chain_cert(ctx, extra.cert.get());
  }
  SSL_CTX_use_PrivateKey(ctx, server.key.get());
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  thread_ = std::thread([this] { run(); });
}

TlsServer::~TlsServer() {
  stop_ = true;
  // Unblocks a connection stuck reading from a client that sends nothing.
  if (const int fd = current_fd_.load(); fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
  }
  thread_.join();
}

std::vector<TlsRequest> TlsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsServer::run() {
  while (!stop_) {
    // accept would block with no time limit, so it is called only once a connection is waiting,
    // and stop_ is looked at about every 50 ms.
    pollfd p{impl_->acceptor.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) {
      continue;
    }
    boost::system::error_code ec;
    tcp::socket socket(impl_->io);
    impl_->acceptor.accept(socket, ec);
    if (ec) {
      continue;
    }
    // Taken before the socket moves into the stream, which keeps the same descriptor. The
    // destructor uses it to interrupt a handshake or read under way.
    current_fd_ = socket.native_handle();
    asio::ssl::stream<tcp::socket> stream(std::move(socket), impl_->ctx);
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) {
      ++failed_;
      current_fd_ = -1;
      continue;
    }
    // Counted before a request is read, so a connection that shakes hands and asks nothing counts
    // too.
    ++done_;
    TlsRequest request;
    if (const char* sni = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name)) {
      request.sni = sni;
    }
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(stream, buffer, req, ec);
    if (!ec) {
      request.target = std::string(req.target());
      request.body = req.body();
      {
        std::lock_guard lock(mutex_);
        // Stored before the handler runs, so a client that has its answer finds the request in
        // requests().
        requests_.push_back(request);
      }
      if (auto body = handler_(request)) {
        http::response<http::string_body> res{http::status::ok, req.version()};
        res.set(http::field::content_type, "application/json");
        res.body() = *body;
        res.prepare_payload();
        http::write(stream, res, ec);
      }
    }
    if (options_.reset_after_answer) {
      // Lingering for 0 seconds makes the close below send a reset instead of an orderly end.
      const linger abort{1, 0};
      ::setsockopt(stream.lowest_layer().native_handle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else if (options_.close_notify) {
      stream.shutdown(ec);
    } else {
      // Wait for the client's closing alert, then close without sending one back.
      pollfd q{stream.lowest_layer().native_handle(), POLLIN, 0};
      // The alert is read raw off the socket, because its content does not matter. Left unread, it
      // could turn the close into a reset.
      if (::poll(&q, 1, 1000) > 0) {
        char alert[256];
        [[maybe_unused]] auto n = ::recv(q.fd, alert, sizeof alert, 0);
      }
    }
    // Cleared before the close, so the destructor cannot shut down a number that has since been
    // given to another socket.
    current_fd_ = -1;
    stream.lowest_layer().close(ec);
  }
}

} // namespace test_net
