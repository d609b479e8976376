/*
 * Owns the client side's I/O context and makes HTTP or HTTPS clients on it. The work guard keeps
 * the worker's run loop alive while idle, until the destructor releases it. create_client picks
 * the stream type from the TLS flag, makes one trial connection and hides the resulting template
 * type behind IHttpClient; a failed trial becomes null instead of an exception.
 */
#include "network/network_context.h"

#include "network/hclient.h"
#include "network/http_client.h"
#include "network/logger.h"
#include "platform/sys/thread_name.h"

namespace ostrel::network::client {

NetworkContext::NetworkContext() : guard_(boost::asio::make_work_guard(io_)) {
  get_logger()->info("Context initiated");
}

NetworkContext::~NetworkContext() {
  // Released before the wait below: while the guard holds, io_.run() does not return for lack of
  // work, and the wait could block for ever.
  guard_.reset();
  get_logger()->info("Context ending");
  // Not valid when start() was never called; waiting on such a future is undefined.
  if (worker_.valid()) {
    // An exception that ended the loop is dropped with the handle.
    worker_.wait();
  }
}

void NetworkContext::start() {
  get_logger()->info("Context starting");
  worker_ = std::async(std::launch::async, [this] {
    platform::set_current_thread_name("network io");
    io_.run();
  });
}

namespace {
template <typename Stream>
std::unique_ptr<HClient<Stream>> probe_client(NetworkContext* context, std::string_view host, std::string_view port,
                                              int version, const ClientOptions& options) {
  try {
    auto client = std::make_unique<HClient<Stream>>(context, host, port, options);
    client->set_version(version);
    client->connect();
    // Reached and verified: how the server then closes (a reset, as after an answer) proves nothing more.
    try {
      client->disconnect();
    } catch (const std::exception&) {
    }
    return client;
  } catch (const std::exception& e) {
    if constexpr (std::is_same_v<Stream, internal_::SSLStream>) {
      get_logger()->error("Excpetion ' {} ' on Connecting Https to Server {}:{}", e.what(), host, port);
    } else {
      get_logger()->error("Excpetion ' {} ' on Connecting Http to Server {}:{}", e.what(), host, port);
    }
    return nullptr;
  }
}

template <typename Stream> std::unique_ptr<IHttpClient> wrap(std::unique_ptr<HClient<Stream>> client) {
  // A null client must stay null: a wrapper around it would look like success to the caller.
  if (!client) {
    return nullptr;
  }
  return std::make_unique<Http_Impl<HClient<Stream>>>(std::move(client));
}
} // namespace

std::unique_ptr<IHttpClient> NetworkContext::create_client(std::string_view host, std::string_view port, bool tls,
                                                           int version, const ClientOptions& options) {
  if (tls) {
    return wrap(probe_client<internal_::SSLStream>(this, host, port, version, options));
  }
  return wrap(probe_client<internal_::Stream>(this, host, port, version, options));
}

} // namespace ostrel::network::client
