#pragma once
// One accepted connection: reads one request within the read deadline, answers it, shuts the sending
// direction down and ends. Kept alive only by its pending operation.

#include <boost/asio/ip/tcp.hpp>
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
// the handler's fields and body, "Content-Length". A handler that throws gives a 500 instead.
Response respond(Request& request, IHttpRequestHandler& handler);

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
  HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<IHttpRequestHandler> handler,
              const ServerOptions& options, std::shared_ptr<SessionCounts> counts);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  void read_request();

private:
  void read_body();
  void finish_read(boost::system::error_code ec);
  void write_response();
  void handle_request();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<IHttpRequestHandler> handler_;
  std::optional<RequestParser> parser_;
  Request request_;
  Response response_;
  ServerOptions options_;
  std::shared_ptr<SessionCounts> counts_;
};

} // namespace ostrel::network
