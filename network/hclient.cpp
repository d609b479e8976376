#include "network/hclient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/verify_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/dynamic_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "network/cert_store.h"

namespace ostrel::network::client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;
using boost::system::system_error;

namespace {
// Runs the loop until the one operation `start` began has completed. Handlers of earlier steps that are still
// queued (a cancelled timer) run on the way or at the next step; none of them refers to this frame.
template <typename Start> error_code run_step(asio::io_context& io, Start&& start) {
  error_code result;
  bool done = false;
  io.restart();
  start([&result, &done](error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  while (!done && io.run_one() != 0) {
  }
  return result;
}
} // namespace

template <typename Derived>
HClientRequests<Derived>::HClientRequests(NetworkContext* context, std::string_view host, std::string_view port,
                                          const ClientOptions& options)
    : context_(context), resolver_(io_), host_(host), port_(port), options_(options) {}

template <typename Derived> tcp::resolver::results_type HClientRequests<Derived>::resolve() {
  tcp::resolver::results_type results;
  error_code resolved = asio::error::would_block;
  bool timed_out = false;
  bool timer_done = false;
  asio::steady_timer timer(io_, options_.step_timeout);
  io_.restart();
  timer.async_wait([&](error_code ec) {
    timer_done = true;
    if (!ec) {
      timed_out = true;
      resolver_.cancel();
    }
  });
  resolver_.async_resolve(host_, port_, [&](error_code ec, tcp::resolver::results_type r) {
    resolved = ec;
    results = std::move(r);
    timer.cancel();
  });
  while ((resolved == asio::error::would_block || !timer_done) && io_.run_one() != 0) {
  }
  if (timed_out && resolved) {
    resolved = asio::error::timed_out;
  }
  if (resolved) {
    throw system_error(resolved, "resolve");
  }
  return results;
}

template <typename Derived>
std::string HClientRequests<Derived>::request(http::verb verb, std::string_view target, BodyKind kind,
                                              const nlohmann::json* json, std::string_view text) {
  self().connect();
  http::request<http::string_body> req{verb, std::string(target), version_};
  req.set(http::field::host, host_);
  if (kind == BodyKind::json && verb != http::verb::delete_) {
    req.set(http::field::content_type, "application/json");
  }
  // The literal, not the installed library's version macro: peers see the same agent whatever is installed.
  req.set(http::field::user_agent, "Boost.Beast/313");
  if (kind == BodyKind::json && verb == http::verb::delete_) {
    req.set(http::field::content_type, "application/json");
  }
  // Serialised only now, connected: a value that cannot be written fails before anything is sent.
  if (kind == BodyKind::json) {
    req.body() = json->dump();
  } else if (kind == BodyKind::text) {
    req.body() = std::string(text);
  }
  req.prepare_payload();
  self().lowest().expires_after(options_.step_timeout);
  auto ec = run_step(io_, [&](auto handler) { http::async_write(self().stream(), req, std::move(handler)); });
  if (ec) {
    throw system_error(ec);
  }
  auto result = read_response();
  // The answer is whole: a peer that then resets or closes without its alert does not undo it.
  close_quietly();
  return result;
}

template <typename Derived> void HClientRequests<Derived>::close_quietly() noexcept {
  if (connected_) {
    try {
      self().disconnect();
    } catch (const std::exception&) {
      // The connection is gone either way.
    }
  }
}

template <typename Derived> std::string HClientRequests<Derived>::read_response() {
  beast::flat_buffer buffer;
  http::response_parser<http::dynamic_body> parser;
  parser.header_limit(8192);
  parser.body_limit(std::uint64_t{8} << 20);
  self().lowest().expires_after(options_.step_timeout);
  auto ec = run_step(
      io_, [&](auto handler) { http::async_read_header(self().stream(), buffer, parser, std::move(handler)); });
  // The parser lets a declared length past its limit through when body bytes come with the header; the
  // declared length is checked here before any of the body is read.
  if (!ec && parser.content_length() && *parser.content_length() > (std::uint64_t{8} << 20)) {
    ec = http::error::body_limit;
  }
  if (!ec && !parser.is_done()) {
    ec = run_step(io_, [&](auto handler) { http::async_read(self().stream(), buffer, parser, std::move(handler)); });
  }
  if (ec) {
    throw system_error(ec);
  }
  return beast::buffers_to_string(parser.get().body().data());
}

template <typename Derived> std::string HClientRequests<Derived>::get(std::string_view target) {
  return request(http::verb::get, target, BodyKind::none, nullptr, {});
}

template <typename Derived>
std::string HClientRequests<Derived>::post(std::string_view target, const nlohmann::json& body) {
  return request(http::verb::post, target, BodyKind::json, &body, {});
}

template <typename Derived> std::string HClientRequests<Derived>::post(std::string_view target, std::string_view body) {
  return request(http::verb::post, target, BodyKind::text, nullptr, body);
}

template <typename Derived>
std::string HClientRequests<Derived>::put(std::string_view target, const nlohmann::json& body) {
  return request(http::verb::put, target, BodyKind::json, &body, {});
}

template <typename Derived> std::string HClientRequests<Derived>::put(std::string_view target, std::string_view body) {
  return request(http::verb::put, target, BodyKind::text, nullptr, body);
}

// DELETE carries a body only when there is something to send: null, {} and [] send none.
template <typename Derived>
std::string HClientRequests<Derived>::delete_(std::string_view target, const nlohmann::json& body) {
  return request(http::verb::delete_, target, body.empty() ? BodyKind::none : BodyKind::json, &body, {});
}

template <typename Derived>
std::string HClientRequests<Derived>::delete_(std::string_view target, std::string_view body) {
  return request(http::verb::delete_, target, body.empty() ? BodyKind::none : BodyKind::text, nullptr, body);
}

// [SECTION] TLS connection

namespace {
bool is_ip_literal(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}
} // namespace

int verify_certificate(int preverified, X509_STORE_CTX* ctx, const std::filesystem::path& extra_trust_folder) {
  if (preverified == 1) {
    return 1;
  }
  // A chain OpenSSL cannot complete from its own locations goes to the certificate store: a self-signed
  // server certificate (18), a self-signed root in the chain (19), an issuer not found (20), and a lone server
  // certificate whose issuer is missing (21, reported once 20 was passed). Every other error stands.
  const int error = X509_STORE_CTX_get_error(ctx);
  if (error != X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT && error != X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN &&
      error != X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY && error != X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE) {
    return 0;
  }
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  if (chain == nullptr || sk_X509_num(chain) == 0) {
    return 0;
  }
  std::vector<std::vector<std::uint8_t>> der_chain;
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    X509* cert = sk_X509_value(chain, i);
    const int size = i2d_X509(cert, nullptr);
    if (size < 0) {
      return 0;
    }
    std::vector<std::uint8_t> der(static_cast<std::size_t>(size));
    unsigned char* out = der.data();
    if (i2d_X509(cert, &out) != size) {
      return 0;
    }
    der_chain.push_back(std::move(der));
  }
  // The level the connection verifies at, which OpenSSL set on this context from the connection's own.
  const int level = X509_VERIFY_PARAM_get_auth_level(X509_STORE_CTX_get0_param(ctx));
  if (!platform_trusts_server_chain(der_chain, extra_trust_folder, level < 0 ? default_security_level() : level)) {
    return 0;
  }
  X509_STORE_CTX_set_error(ctx, X509_V_OK);
  return 1;
}

unsigned int host_check_flags() {
  // A wildcard inside a label (f*.relay.test) is refused, as browsers refuse it: it names more hosts than its
  // holder could show it owns.
  return X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;
}

namespace {
asio::ssl::context make_tls_context() {
  ERR_clear_error();
  return asio::ssl::context(asio::ssl::context::tls_client); // throws "context"
}
} // namespace

HClient<internal_::SSLStream>::HClient(NetworkContext* context, std::string_view host, std::string_view port,
                                       const ClientOptions& options)
    : HClientRequests(context, host, port, options), tls_(make_tls_context()) {
  SSL_CTX* ctx = tls_.native_handle();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1) {
    throw system_error(error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category()), "context");
  }
  tls_.set_options(asio::ssl::context::no_compression);
  tls_.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
  error_code ec;
  tls_.set_default_verify_paths(ec);
  if (ec) {
    throw system_error(ec, "set_default_verify_paths");
  }
  tls_.set_verify_callback([folder = options_.extra_trust_folder](bool preverified, asio::ssl::verify_context& v) {
    return verify_certificate(preverified ? 1 : 0, v.native_handle(), folder) == 1;
  });
}

HClient<internal_::SSLStream>::~HClient() { close_quietly(); }

void HClient<internal_::SSLStream>::connect() {
  auto endpoints = resolve();
  connected_ = false;
  stream_ = std::make_unique<StreamType>(io_, tls_);
  SSL* ssl = stream_->native_handle();
  // The expected name is checked by OpenSSL; the name is also sent (SNI) so that hosts serving several names
  // present the right certificate. IP literals are matched as addresses and are not sent as names. Names are
  // matched against subjectAltName only, as browsers do: a Common Name is not a host name.
  X509_VERIFY_PARAM_set_hostflags(SSL_get0_param(ssl), host_check_flags());
  const bool name_set = is_ip_literal(host_) ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host_.c_str()) == 1
                                             : SSL_set_tlsext_host_name(ssl, host_.c_str()) == 1 &&
                                                   SSL_set1_host(ssl, host_.c_str()) == 1;
  if (!name_set) {
    throw system_error(error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category()), "handshake");
  }
  lowest().expires_after(options_.step_timeout);
  auto ec = run_step(io_, [&](auto handler) { lowest().async_connect(endpoints, std::move(handler)); });
  if (ec) {
    throw system_error(ec, "connect");
  }
  lowest().expires_after(options_.step_timeout);
  ec = run_step(io_,
                [&](auto handler) { stream_->async_handshake(asio::ssl::stream_base::client, std::move(handler)); });
  if (ec) {
    throw system_error(ec, "handshake");
  }
  connected_ = true;
}

void HClient<internal_::SSLStream>::disconnect() {
  error_code ec;
  if (stream_) {
    lowest().expires_after(options_.step_timeout);
    ec = run_step(io_, [&](auto handler) { stream_->async_shutdown(std::move(handler)); });
  }
  stream_.reset();
  connected_ = false;
  if (ec && ec != asio::error::not_connected && ec != asio::ssl::error::stream_truncated) {
    throw system_error(ec);
  }
}

// [SECTION] plain TCP connection

HClient<internal_::Stream>::HClient(NetworkContext* context, std::string_view host, std::string_view port,
                                    const ClientOptions& options)
    : HClientRequests(context, host, port, options), stream_(io_) {}

HClient<internal_::Stream>::~HClient() { close_quietly(); }

void HClient<internal_::Stream>::connect() {
  auto endpoints = resolve();
  connected_ = false;
  stream_.expires_after(options_.step_timeout);
  auto ec = run_step(io_, [&](auto handler) { stream_.async_connect(endpoints, std::move(handler)); });
  if (ec) {
    throw system_error(ec, "connect");
  }
  connected_ = true;
}

void HClient<internal_::Stream>::disconnect() {
  error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  connected_ = false;
  if (ec && ec != asio::error::not_connected) {
    throw system_error(ec);
  }
}

template class HClientRequests<HClient<internal_::SSLStream>>;
template class HClientRequests<HClient<internal_::Stream>>;

} // namespace ostrel::network::client
