#pragma once
// The connection behind an HTTP client: one server (host, port), connected for one request at a time.
// HClient<SSLStream> speaks TLS 1.2 or 1.3 with certificate verification (names against subjectAltName only),
// HClient<Stream> plain TCP.
//
// Every step is asynchronous on a small I/O loop of the client's own, run on the caller's thread until the
// step completes or its time limit passes, so a call blocks like a synchronous one but never for ever.
// Thread rules: one thread at a time; no lock.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <filesystem>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "network/network_context.h"

namespace ostrel::network::internal_ {
struct SSLStream {};
struct Stream {};
} // namespace ostrel::network::internal_

namespace ostrel::network::client {

// The request methods both stream kinds share; `Derived` gives connect, disconnect and the stream.
template <typename Derived> class HClientRequests {
public:
  std::string get(std::string_view target);
  std::string post(std::string_view target, const nlohmann::json& body);
  std::string post(std::string_view target, std::string_view body);
  std::string put(std::string_view target, const nlohmann::json& body);
  std::string put(std::string_view target, std::string_view body);
  std::string delete_(std::string_view target, const nlohmann::json& body);
  std::string delete_(std::string_view target, std::string_view body);

  // The body of the next response on the open connection.
  std::string read_response();

  void set_version(int version) { version_ = version; }
  int version() const { return version_; }
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }
  bool connected() const { return connected_; }

protected:
  HClientRequests(NetworkContext* context, std::string_view host, std::string_view port, const ClientOptions& options);
  ~HClientRequests() = default;

  enum class BodyKind { none, json, text };
  std::string request(boost::beast::http::verb verb, std::string_view target, BodyKind kind, const nlohmann::json* json,
                      std::string_view text);
  boost::asio::ip::tcp::resolver::results_type resolve();
  // What the destructors do: close a connection still open, never throwing.
  void close_quietly() noexcept;

  NetworkContext* context_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::resolver resolver_;
  std::string host_;
  std::string port_;
  bool connected_ = false;
  int version_ = 11;
  ClientOptions options_;

private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

template <typename S> class HClient;

template <> class HClient<internal_::SSLStream> final : public HClientRequests<HClient<internal_::SSLStream>> {
public:
  using StreamType = boost::beast::ssl_stream<boost::beast::tcp_stream>;

  // Throws a system error beginning "context" or "set_default_verify_paths" when the TLS context cannot be
  // made.
  HClient(NetworkContext* context, std::string_view host, std::string_view port, const ClientOptions& options = {});
  ~HClient();
  HClient(const HClient&) = delete;
  HClient& operator=(const HClient&) = delete;

  // Resolve, TCP connect and TLS handshake on a fresh stream; errors begin "resolve", "connect", "handshake".
  void connect();
  // TLS shutdown; the stream is released whatever happens. ENOTCONN and a truncated stream count as clean.
  void disconnect();

  StreamType& stream() { return *stream_; }
  boost::beast::tcp_stream& lowest() { return boost::beast::get_lowest_layer(*stream_); }

private:
  boost::asio::ssl::context tls_;
  std::unique_ptr<StreamType> stream_;
};

template <> class HClient<internal_::Stream> final : public HClientRequests<HClient<internal_::Stream>> {
public:
  using StreamType = boost::beast::tcp_stream;

  HClient(NetworkContext* context, std::string_view host, std::string_view port, const ClientOptions& options = {});
  ~HClient();
  HClient(const HClient&) = delete;
  HClient& operator=(const HClient&) = delete;

  void connect();
  void disconnect();

  StreamType& stream() { return stream_; }
  boost::beast::tcp_stream& lowest() { return stream_; }

private:
  StreamType stream_;
};

// How the TLS connection matches its host against the server certificate (OpenSSL's X509_CHECK_FLAG_*):
// against subjectAltName only, and a wildcard only as a whole leftmost label ("*.relay.test").
unsigned int host_check_flags();

// The TLS verify callback: OpenSSL's verdict, else for a chain OpenSSL cannot complete (errors 18, 19, 20)
// the certificate store's, at the security level of the verification it was called from.
int verify_certificate(int preverified, X509_STORE_CTX* ctx, const std::filesystem::path& extra_trust_folder);

} // namespace ostrel::network::client
