#pragma once
// The online presentation remote: pushes the lists to the relay service, then polls it for commands on a
// task of its own, one request per period, and queues what comes back.
//
// Locks: `channel_mutex_` guards the channel (its HTTP client) between the caller and the polling task;
// `queue_mutex_` guards the queue alone, so taking commands never waits for the network; `sleep_mutex_` with
// `wake_` lets the destructor cut the polling sleep short. No lock is held while taking another, except
// `channel_mutex_` then `queue_mutex_` never.
//
// A failed poll (network, TLS, an answer of the wrong shape) is logged, marks the remote as failing and is
// retried with a growing pause; the next good poll clears it. Every request has a time limit, so no operation
// waits for ever on a silent relay.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>

#include "network/present_client_interface.h"
#include "network/relay_channel.h"

namespace ostrel::pres_client::impl {

struct RelaySettings {
  std::string host = "brimly.invalid";
  std::string port = "443";
  // The site the hint sends the user to.
  std::string web_address = "https://brimly.invalid/kelvo";
  network::client::ClientOptions client{std::chrono::milliseconds(3000), {}};
};

class PresentClient final : public IPresentClient {
public:
  // Reaches the relay once; throws std::runtime_error "Presentation Client Connection Error" when it cannot.
  PresentClient(std::string_view user, const RelaySettings& settings, std::uint64_t interval_ms);
  ~PresentClient() override;

  // Push the lists (on the caller's thread), then start polling unless it already runs.
  void publish_lists(const std::list<std::string>& jump, const std::list<std::string>& move,
                     const std::list<std::string>& slowmo) override;
  void publish_lists(const std::list<std::string>& jump, const std::list<std::string>& slowmo) override;
  void poll() override {}
  std::deque<PresentCommand> take_commands() noexcept override;
  // "Connect using Mobile at <web address> SignIn".
  std::string connect_hint() override;

  // Starts the polling task unless one is running.
  void init();
  // Whether the latest poll failed (the remote keeps retrying).
  bool poll_failing() const { return failing_; }

private:
  void polling_loop();

  RelayChannel channel_;
  std::chrono::milliseconds period_;
  std::string web_address_;
  std::mutex channel_mutex_;
  std::mutex queue_mutex_;
  std::deque<PresentCommand> commands_;
  std::mutex sleep_mutex_;
  std::condition_variable wake_;
  std::future<void> task_;
  std::atomic<bool> running_{true};
  std::atomic<bool> failing_{false};
};

} // namespace ostrel::pres_client::impl
