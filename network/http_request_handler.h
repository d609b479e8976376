#pragma once
// What the HTTP server asks of its owner: fill the response for one request.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace ostrel::network {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

class IHttpRequestHandler {
public:
  virtual ~IHttpRequestHandler() = default;
  // Sets status, header fields and body. Runs on the thread inside the server's `run_for`.
  virtual void handle(Request& request, Response& response) = 0;
};

} // namespace ostrel::network
