#pragma once
// One accepted connection, with what its peer has sent so far (the listener reads the header): reads one request
// (header, then body) within a short deadline for the header and the read deadline for the whole of it, answers it,
// shuts the sending direction down and ends. A header the handler refuses is answered at once, its body unread; a
// request the parser refuses (malformed, too large) is answered 400, 413 or 431 without the handler. After such an
// answer the peer's further bytes are read and dropped for a moment, so that closing on them does not reset the
// connection before the peer has read the answer. Kept alive only by its pending operation; a deadline closes the
// socket, which ends it. Until the handler lets its header on, it waits in the server's session queue, the first to be
// closed when the server is full.

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/parser.hpp>

#include "network/http_server.h"

namespace ostrel::network {

class PeerCounts;
class RefusalLog;
class SessionQueue;

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// The request limits: header 8192 bytes, body 1 MiB.
constexpr std::size_t request_header_limit = 8192;
void set_request_limits(RequestParser& parser);
// Whether the declared length passes the body limit. The parser lets such a length through when body bytes
// arrive together with the header, so it is checked once the header is in, before the body is read.
bool body_over_limit(const RequestParser& parser);

// Whether the bytes a peer has sent so far hold a whole request header, or one the parser refuses, as a session
// parsing them at once sees it (the parser looks at a first line when it first gets bytes, then only at a whole
// header): its session answers at once.
bool header_ready(std::string_view sent);

// The answer frame around the handler: status 200 in the request's version and keep-alive choice, "Server",
// the handler's fields and body, "Content-Length". A handler that throws gives a 500 instead. HEAD gets GET's
// header fields (its "Content-Length" too) and no body.
Response respond(Request& request, IHttpRequestHandler& handler);
// The handler's refusal of a request by its header alone, in the same frame and with "Connection: close" (its
// body is never read); none when the handler lets it on.
std::optional<Response> refuse_header(const Request& header, IHttpRequestHandler& handler);
// The status for a request the parser failed on with `ec`: 431 past the header limit, 413 past the body limit,
// 400 for a malformed request; none when the peer went away or the read was cut short (nothing to answer).
std::optional<boost::beast::http::status> status_for_read_error(boost::system::error_code ec);
// The answer to such a request: the status with its reason as a plain-text body, HTTP/1.1, "Connection: close".
Response error_response(boost::beast::http::status status);

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
  HttpSession(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address_v4& peer,
              std::shared_ptr<IHttpRequestHandler> handler, const ServerOptions& options,
              std::shared_ptr<SessionCounts> counts, std::shared_ptr<RefusalLog> refusals,
              std::shared_ptr<SessionQueue> queue, std::shared_ptr<PeerCounts> peers,
              std::chrono::steady_clock::time_point opened, std::string bytes);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Takes its place in the queue and starts reading.
  void read_request();
  // Resets the connection, which ends the session; called by the queue, which has already dropped its place.
  void evict();

private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { reading, writing, lingering };
  void release_peer();

  void check_header();
  void read_body();
  void finish_read(boost::system::error_code ec);
  void write_response();
  // Answers a request the parser refused; a peer that is gone or cut short gets nothing.
  void reject(boost::system::error_code ec);
  // Sends `response`; `then_linger` when bytes of the request may still be coming.
  void write(Response response, bool then_linger);
  void handle_request();
  void linger();
  void drain();
  // Closes the connection at `at`, whatever its bytes do meanwhile.
  void arm_deadline(Clock::time_point at);

  boost::beast::tcp_stream stream_;
  boost::asio::ip::address_v4 peer_;
  boost::asio::steady_timer deadline_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<IHttpRequestHandler> handler_;
  std::optional<RequestParser> parser_;
  Request request_;
  Response response_;
  ServerOptions options_;
  std::shared_ptr<SessionCounts> counts_;
  std::shared_ptr<RefusalLog> refusals_;
  std::shared_ptr<SessionQueue> queue_;
  // The accepting thread counted this connection for its peer; the session ends that count.
  std::shared_ptr<PeerCounts> peers_;
  // The connection no longer counts against its peer (closed, though the session may not have ended yet).
  bool peer_released_ = false;
  std::optional<std::list<std::weak_ptr<HttpSession>>::iterator> place_;
  Clock::time_point opened_;
  Phase phase_ = Phase::reading;
};

} // namespace ostrel::network
