#include "network/http_session.h"

#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "network/logger.h"

namespace ostrel::network {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {
void log_request(const Request& request, const IHttpRequestHandler& handler) {
  get_logger()->info("Request URL {}",
                     handler.loggable_target(std::string_view(request.target().data(), request.target().size())));
}

Response frame(const Request& request) {
  Response response{http::status::ok, 11};
  // Set while the response still says 1.1: a request without keep-alive gets "Connection: close".
  response.keep_alive(request.keep_alive());
  response.version(request.version());
  response.set(http::field::server, "Ostrel");
  return response;
}
Response server_error(const Request& request, const std::exception& e) {
  get_logger()->error("Request handler failed: {}", e.what());
  Response response = frame(request);
  response.result(http::status::internal_server_error);
  response.set(http::field::content_type, "text/plain");
  response.body() = "Internal Server Error";
  return response;
}
} // namespace

Response respond(Request& request, IHttpRequestHandler& handler) {
  log_request(request, handler);
  Response response = frame(request);
  try {
    handler.handle(request, response);
    response.prepare_payload();
  } catch (const std::exception& e) {
    response = server_error(request, e);
    response.prepare_payload();
  }
  if (request.method() == http::verb::head) {
    // The length stays the one GET's body would have.
    response.body().clear();
  }
  return response;
}

std::optional<Response> refuse_header(const Request& header, IHttpRequestHandler& handler) {
  Response response = frame(header);
  try {
    if (!handler.refuse_header(header, response)) {
      return std::nullopt;
    }
  } catch (const std::exception& e) {
    response = server_error(header, e);
  }
  log_request(header, handler);
  // The body, if any, is never read: the connection cannot carry another request.
  response.keep_alive(false);
  response.prepare_payload();
  if (header.method() == http::verb::head) {
    response.body().clear();
  }
  return response;
}

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<IHttpRequestHandler> handler,
                         const ServerOptions& options, std::shared_ptr<SessionCounts> counts)
    : stream_(std::move(socket)), deadline_(stream_.get_executor()), handler_(std::move(handler)), options_(options),
      counts_(std::move(counts)) {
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

// One timer of the session's own: the stream's time limit restarts with every read that completes, so a peer
// whose bytes keep coming would never meet it.
void HttpSession::arm_deadline(std::chrono::milliseconds limit) {
  deadline_.expires_after(limit);
  deadline_.async_wait([weak = weak_from_this()](error_code ec) {
    if (ec) {
      return; // rearmed or cancelled
    }
    if (auto self = weak.lock()) {
      ++self->counts_->timed_out;
      self->stream_.close();
    }
  });
}

// Header first, then the body, with the handler's header check and the declared length between the two reads.
void HttpSession::read_request() {
  parser_.emplace();
  set_request_limits(*parser_);
  arm_deadline(options_.read_timeout);
  http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
    if (!ec && body_over_limit(*self->parser_)) {
      ec = http::error::body_limit;
    }
    if (ec) {
      self->finish_read(ec);
      return;
    }
    self->check_header();
  });
}

void HttpSession::check_header() {
  const Request& header = parser_->get();
  if (auto refusal = refuse_header(header, *handler_)) {
    write(std::move(*refusal));
    return;
  }
  const auto expect = header.find(http::field::expect);
  if (expect != header.end() && header.version() >= 11 && beast::iequals(expect->value(), "100-continue") &&
      !parser_->is_done()) {
    // The peer waits for this before it sends its body.
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    http::async_write(stream_, *interim, [self = shared_from_this(), interim](error_code ec, std::size_t) {
      if (ec) {
        self->finish_read(ec);
        return;
      }
      self->read_body();
    });
    return;
  }
  read_body();
}

void HttpSession::read_body() {
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](error_code ec, std::size_t) { self->finish_read(ec); });
}

void HttpSession::finish_read(error_code ec) {
  get_logger()->debug("Async Read Job Process");
  if (!ec) {
    request_ = parser_->release();
    write_response();
  }
}

void HttpSession::handle_request() { response_ = respond(request_, *handler_); }

void HttpSession::write_response() {
  handle_request();
  write(std::move(response_));
}

void HttpSession::write(Response response) {
  response_ = std::move(response);
  arm_deadline(options_.write_timeout);
  http::async_write(stream_, response_, [self = shared_from_this()](error_code ec, std::size_t) {
    self->deadline_.cancel();
    if (!ec) {
      error_code ignored;
      self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    }
  });
}

} // namespace ostrel::network
