#include "network/http_session.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <fmt/format.h>

#include <utility>

#include "network/logger.h"
#include "network/peer_counts.h"
#include "network/refusal_log.h"
#include "network/remote_command.h"
#include "network/session_queue.h"

namespace ostrel::network {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {
// The log shows targets only this long: a tokened request's target is short, and no peer writes kilobytes a line.
constexpr std::size_t logged_target_bytes = 200;

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

std::string loggable(const Request& request, const IHttpRequestHandler& handler) {
  return pres_client::escaped_excerpt(handler.loggable_target(view(request.target())), logged_target_bytes);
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
  get_logger()->info("Request URL {}", loggable(request, handler));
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
  // The body, if any, is never read: the connection cannot carry another request.
  response.keep_alive(false);
  response.prepare_payload();
  if (header.method() == http::verb::head) {
    response.body().clear();
  }
  return response;
}

std::optional<http::status> status_for_read_error(error_code ec) {
  if (ec == http::error::header_limit) {
    return http::status::request_header_fields_too_large;
  }
  if (ec == http::error::body_limit) {
    return http::status::payload_too_large;
  }
  // What the peer sent is no HTTP request; every other error is the connection's (gone, cut short, closed).
  for (const auto malformed : {http::error::bad_line_ending, http::error::bad_method, http::error::bad_target,
                               http::error::bad_version, http::error::bad_field, http::error::bad_value,
                               http::error::bad_content_length, http::error::bad_transfer_encoding,
                               http::error::bad_chunk, http::error::bad_chunk_extension, http::error::bad_obs_fold}) {
    if (ec == malformed) {
      return http::status::bad_request;
    }
  }
  return std::nullopt;
}

Response error_response(http::status status) {
  Response response{status, 11};
  response.set(http::field::server, "Ostrel");
  response.set(http::field::content_type, "text/plain");
  response.body() = std::string(http::obsolete_reason(status));
  response.keep_alive(false);
  response.prepare_payload();
  return response;
}

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address_v4& peer,
                         std::shared_ptr<IHttpRequestHandler> handler, const ServerOptions& options,
                         std::shared_ptr<SessionCounts> counts, std::shared_ptr<RefusalLog> refusals,
                         std::shared_ptr<SessionQueue> queue, std::shared_ptr<PeerCounts> peers,
                         Clock::time_point opened, std::string bytes)
    : stream_(std::move(socket)), peer_(peer), deadline_(stream_.get_executor()), handler_(std::move(handler)),
      options_(options), counts_(std::move(counts)), refusals_(std::move(refusals)), queue_(std::move(queue)),
      peers_(std::move(peers)), opened_(opened) {
  // The reads parse what the buffer holds before they read more.
  buffer_.commit(boost::asio::buffer_copy(buffer_.prepare(bytes.size()), boost::asio::buffer(bytes)));
  ++counts_->open;
  get_logger()->debug("Http Session Construct {}", static_cast<const void*>(this));
}

HttpSession::~HttpSession() {
  if (place_) {
    queue_->remove(*place_);
  }
  --counts_->open;
  release_peer();
  get_logger()->debug("Http Session Destruct {}", static_cast<const void*>(this));
}

namespace {
constexpr std::uint64_t request_body_limit = 1024 * 1024;
} // namespace

void set_request_limits(RequestParser& parser) {
  parser.header_limit(request_header_limit);
  parser.body_limit(request_body_limit);
}

bool header_ready(std::string_view sent) {
  http::request_parser<http::empty_body> parser;
  parser.header_limit(request_header_limit);
  auto rest = boost::asio::buffer(sent.data(), sent.size());
  while (rest.size() > 0 && !parser.is_header_done()) {
    error_code ec;
    const auto used = parser.put(rest, ec);
    if (ec) {
      return ec != http::error::need_more;
    }
    if (used == 0) {
      break;
    }
    rest += used;
  }
  return parser.is_header_done();
}

bool body_over_limit(const RequestParser& parser) {
  return parser.content_length() && *parser.content_length() > request_body_limit;
}

// One timer of the session's own: the stream's time limit restarts with every read that completes, so a peer
// whose bytes keep coming would never meet it.
void HttpSession::arm_deadline(Clock::time_point at) {
  deadline_.expires_at(at);
  deadline_.async_wait([weak = weak_from_this()](error_code ec) {
    if (ec) {
      return; // rearmed or cancelled
    }
    if (auto self = weak.lock()) {
      if (self->phase_ != Phase::lingering) {
        ++self->counts_->timed_out;
      }
      self->stream_.close();
      self->release_peer();
    }
  });
}

// At the close itself, not when the session ends in a later turn: a peer that reopens at once is not refused
// for a connection that is gone.
void HttpSession::release_peer() {
  if (!std::exchange(peer_released_, true)) {
    peers_->remove(peer_.to_uint());
  }
}

// Header first, then the body, with the handler's header check and the declared length between the two reads.
void HttpSession::read_request() {
  place_ = queue_->add(weak_from_this());
  parser_.emplace();
  set_request_limits(*parser_);
  arm_deadline(opened_ + std::min(options_.header_timeout, options_.read_timeout));
  http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
    if (!ec && body_over_limit(*self->parser_)) {
      ec = http::error::body_limit;
    }
    if (ec) {
      self->finish_read(ec);
      return;
    }
    // The rest of the whole request's time, counted from the connection.
    self->arm_deadline(self->opened_ + self->options_.read_timeout);
    self->check_header();
  });
}

void HttpSession::check_header() {
  const Request& header = parser_->get();
  if (auto refusal = refuse_header(header, *handler_)) {
    refusals_->note(peer_, fmt::format("{} {} {}", refusal->result_int(), view(header.method_string()),
                                       handler_->loggable_target(view(header.target()))));
    const bool body_unread = !parser_->is_done() || buffer_.size() > 0;
    write(std::move(*refusal), body_unread);
    return;
  }
  // Shown: from here on this connection keeps its room.
  if (place_) {
    queue_->remove(*place_);
    place_.reset();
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
  if (ec) {
    reject(ec);
    return;
  }
  request_ = parser_->release();
  write_response();
}

void HttpSession::reject(error_code ec) {
  const auto status = status_for_read_error(ec);
  if (!status) {
    return;
  }
  ++counts_->rejected;
  std::string what = fmt::format("{} ", static_cast<unsigned>(*status));
  if (parser_->is_header_done()) {
    const Request& header = parser_->get();
    what += fmt::format("{} {}", view(header.method_string()), handler_->loggable_target(view(header.target())));
  } else {
    what += ec.message();
  }
  refusals_->note(peer_, what);
  write(error_response(*status), true);
}

void HttpSession::evict() {
  place_.reset();
  ++counts_->evicted;
  deadline_.cancel();
  error_code ignored;
  // A reset: nothing is owed to a peer that never completed its header, and nothing is left to wind down.
  stream_.socket().set_option(boost::asio::socket_base::linger(true, 0), ignored);
  stream_.socket().close(ignored);
  release_peer();
}

void HttpSession::handle_request() { response_ = respond(request_, *handler_); }

void HttpSession::write_response() {
  handle_request();
  write(std::move(response_), buffer_.size() > 0);
}

void HttpSession::write(Response response, bool then_linger) {
  response_ = std::move(response);
  phase_ = Phase::writing;
  arm_deadline(Clock::now() + options_.write_timeout);
  http::async_write(stream_, response_, [self = shared_from_this(), then_linger](error_code ec, std::size_t) {
    self->deadline_.cancel();
    if (ec) {
      return;
    }
    error_code ignored;
    self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    if (then_linger) {
      self->linger();
    }
  });
}

// Bytes left unread when the socket closes make the kernel reset the connection, and a reset can discard the
// answer before the peer has read it; so the peer's bytes are read and dropped until it closes its side too, or
// for `linger_timeout` at most.
void HttpSession::linger() {
  phase_ = Phase::lingering;
  arm_deadline(Clock::now() + options_.linger_timeout);
  drain();
}

void HttpSession::drain() {
  buffer_.consume(buffer_.size());
  stream_.async_read_some(buffer_.prepare(16384), [self = shared_from_this()](error_code ec, std::size_t) {
    if (ec) {
      self->deadline_.cancel();
      return;
    }
    self->drain();
  });
}

} // namespace ostrel::network
