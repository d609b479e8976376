#pragma once
// The local presentation remote: an HTTP server for browsers on the local network, served only inside `poll`
// and `take_commands` on the owner's thread, for 10 ms at most once per interval (its connections are accepted
// as they come, in between).
//
// The address it shows carries a random per-run token; only requests under it are answered.
// Thread rules: every operation on the owner's thread; `publish_mutex_` serialises `publish_lists`.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "network/http_server.h"
#include "network/present_client_interface.h"
#include "network/simple_controller.h"

namespace ostrel::pres_client::impl {

struct LocalServerOptions {
  network::ServerOptions server;
  // Empty: a fresh random token per server.
  std::string token;
};

// 128 random bits as 32 lowercase hexadecimal digits.
std::string make_token();

class PresentServer_2 final : public IPresentClient {
public:
  // Listening on `port` (0: any free port) from here on; throws the server's error when it cannot.
  PresentServer_2(std::int32_t port, std::uint64_t interval_ms, const LocalServerOptions& options = {});
  ~PresentServer_2() override = default;

  void publish_lists(const std::list<std::string>& jump, const std::list<std::string>& move,
                     const std::list<std::string>& slowmo) override;
  void publish_lists(const std::list<std::string>& jump, const std::list<std::string>& slowmo) override;
  void poll() override;
  std::deque<PresentCommand> take_commands() noexcept override;
  // "Connect on Local Network at http://<address>:<port>/<token>/ through Browser".
  std::string connect_hint() override;

  std::int32_t port() const { return port_; }
  const std::string& token() const { return controller_->token(); }
  // The page's address path, "/<token>/".
  std::string page_path() const { return "/" + token() + "/"; }
  const network::HttpServer& server() const { return server_; }

private:
  void throttled_poll();

  std::shared_ptr<SimpleController> controller_;
  network::HttpServer server_;
  std::int32_t port_;
  std::uint64_t interval_ms_;
  std::int64_t last_poll_;
  std::mutex publish_mutex_;
  boost::asio::ip::address_v4 address_;
};

} // namespace ostrel::pres_client::impl
