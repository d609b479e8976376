#pragma once
// What the HTTP server asks of its owner: fill the response for one request.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>
#include <string_view>

namespace ostrel::network {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

class IHttpRequestHandler {
public:
  virtual ~IHttpRequestHandler() = default;
  // Sets status, header fields and body. Runs on the thread inside the server's `run_for`.
  virtual void handle(Request& request, Response& response) = 0;
  // Called with the header alone, before any body is read: true when the request is refused as it stands, with
  // the refusal set in `response`; the body is then never read.
  virtual bool refuse_header(const Request& /*header*/, Response& /*response*/) { return false; }
  // The target as it may be written to the log (a secret in it replaced).
  virtual std::string loggable_target(std::string_view target) const { return std::string(target); }
};

} // namespace ostrel::network
