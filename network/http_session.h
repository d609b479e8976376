#pragma once
// One accepted connection: reads one request (header, then body) within one read deadline for the whole of it,
// answers it, shuts the sending direction down and ends. A header the handler refuses is answered at once, its
// body unread. Kept alive only by its pending operation; the deadline closes the socket, which ends it.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <memory>
#include <optional>

#include <boost/beast/http/parser.hpp>

#include "network/http_server.h"

namespace ostrel::network {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// The request limits: header 8192 bytes, body 1 MiB.
void set_request_limits(RequestParser& parser);
// Whether the declared length passes the body limit. The parser lets such a length through when body bytes
// arrive together with the header, so it is checked once the header is in, before the body is read.
bool body_over_limit(const RequestParser& parser);

// The answer frame around the handler: status 200 in the request's version and keep-alive choice, "Server",
// the handler's fields and body, "Content-Length". A handler that throws gives a 500 instead. HEAD gets GET's
// header fields (its "Content-Length" too) and no body.
Response respond(Request& request, IHttpRequestHandler& handler);
// The handler's refusal of a request by its header alone, in the same frame and with "Connection: close" (its
// body is never read); none when the handler lets it on.
std::optional<Response> refuse_header(const Request& header, IHttpRequestHandler& handler);

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
  HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<IHttpRequestHandler> handler,
              const ServerOptions& options, std::shared_ptr<SessionCounts> counts);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  void read_request();

private:
  void check_header();
  void read_body();
  void finish_read(boost::system::error_code ec);
  void write_response();
  void write(Response response);
  void handle_request();
  // Closes the connection when `limit` has passed, whatever its bytes do meanwhile.
  void arm_deadline(std::chrono::milliseconds limit);

  boost::beast::tcp_stream stream_;
  boost::asio::steady_timer deadline_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<IHttpRequestHandler> handler_;
  std::optional<RequestParser> parser_;
  Request request_;
  Response response_;
  ServerOptions options_;
  std::shared_ptr<SessionCounts> counts_;
};

} // namespace ostrel::network
