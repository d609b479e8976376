#include "network/http_session.h"

#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "network/logger.h"

namespace ostrel::network {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;

Response respond(Request& request, IHttpRequestHandler& handler) {
  get_logger()->info("Request URL {}", std::string_view(request.target().data(), request.target().size()));
  const auto frame = [&request] {
    Response response{http::status::ok, 11};
    // Set while the response still says 1.1: a request without keep-alive gets "Connection: close".
    response.keep_alive(request.keep_alive());
    response.version(request.version());
    response.set(http::field::server, "Ostrel");
    return response;
  };
  Response response = frame();
  try {
    handler.handle(request, response);
    response.prepare_payload();
  } catch (const std::exception& e) {
    get_logger()->error("Request handler failed: {}", e.what());
    response = frame();
    response.result(http::status::internal_server_error);
    response.set(http::field::content_type, "text/plain");
    response.body() = "Internal Server Error";
    response.prepare_payload();
  }
  return response;
}

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<IHttpRequestHandler> handler,
                         const ServerOptions& options, std::shared_ptr<SessionCounts> counts)
    : stream_(std::move(socket)), handler_(std::move(handler)), options_(options), counts_(std::move(counts)) {
  ++counts_->open;
  get_logger()->debug("Http Session Construct {}", static_cast<const void*>(this));
}

HttpSession::~HttpSession() {
  --counts_->open;
  get_logger()->debug("Http Session Destruct {}", static_cast<const void*>(this));
}

namespace {
constexpr std::uint64_t request_body_limit = 1024 * 1024;
} // namespace

void set_request_limits(RequestParser& parser) {
  parser.header_limit(8192);
  parser.body_limit(request_body_limit);
}

bool body_over_limit(const RequestParser& parser) {
  return parser.content_length() && *parser.content_length() > request_body_limit;
}

// Header first, then the body, with the declared length checked between the two reads.
void HttpSession::read_request() {
  parser_.emplace();
  set_request_limits(*parser_);
  stream_.expires_after(options_.read_timeout);
  http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
    if (!ec && body_over_limit(*self->parser_)) {
      ec = http::error::body_limit;
    }
    if (ec) {
      self->finish_read(ec);
      return;
    }
    self->read_body();
  });
}

void HttpSession::read_body() {
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](error_code ec, std::size_t) { self->finish_read(ec); });
}

void HttpSession::finish_read(error_code ec) {
  get_logger()->debug("Async Read Job Process");
  if (ec == beast::error::timeout) {
    ++counts_->timed_out;
  }
  if (!ec) {
    request_ = parser_->release();
    write_response();
  }
}

void HttpSession::handle_request() { response_ = respond(request_, *handler_); }

void HttpSession::write_response() {
  handle_request();
  stream_.expires_after(options_.write_timeout);
  http::async_write(stream_, response_, [self = shared_from_this()](error_code ec, std::size_t) {
    if (!ec) {
      error_code ignored;
      self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    }
  });
}

} // namespace ostrel::network
