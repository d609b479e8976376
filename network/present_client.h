#pragma once
// The online presentation remote: pushes the lists to the relay service and polls it for commands, one request
// per period, on a task of its own, and queues what comes back. After construction (which reaches the relay
// once) nothing waits for the network on the caller's thread: publishing hands the lists to the task, which
// sends them, in order, and then polls.
//
// Locks: `state_mutex_` guards the lists waiting to go out and the failure report, and with `wake_` lets
// publishing and the destructor cut the polling sleep short; `queue_mutex_` guards the command queue alone, so
// taking commands never waits for the network. The channel is used by the polling task alone. No lock is held
// while taking another.
//
// A failed request (network, TLS, an answer of the wrong shape) is logged, marks the remote as failing and is
// retried with a growing pause; the next good one clears it. Lists that could not be sent are told once through
// the failure report and go out with a later try. Every request has a time limit, so no operation waits for
// ever on a silent relay.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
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

  // Queue the lists for the polling task, then start it unless it already runs; returns at once.
  void publish_lists(const std::list<std::string>& jump, const std::list<std::string>& move,
                     const std::list<std::string>& slowmo) override;
  void publish_lists(const std::list<std::string>& jump, const std::list<std::string>& slowmo) override;
  void set_failure_report(FailureReport report) override;
  void poll() override {}
  std::deque<PresentCommand> take_commands() noexcept override;
  // "Connect using Mobile at <web address> SignIn".
  std::string connect_hint() override;

  // Starts the polling task unless one is running.
  void init();
  // Whether the latest request failed (the remote keeps retrying).
  bool poll_failing() const { return failing_; }

private:
  struct Lists {
    std::list<std::string> jump;
    std::optional<std::list<std::string>> move; // none: the two-list form
    std::list<std::string> slowmo;
  };
  void publish(Lists lists);
  void polling_loop();
  // The lists waiting, oldest first, then one poll.
  void cycle();

  RelayChannel channel_;
  std::chrono::milliseconds period_;
  std::string web_address_;
  std::mutex state_mutex_;
  std::condition_variable wake_;
  std::deque<Lists> unsent_;
  FailureReport report_;
  std::mutex queue_mutex_;
  std::deque<PresentCommand> commands_;
  std::future<void> task_;
  std::atomic<bool> running_{true};
  std::atomic<bool> failing_{false};
};

} // namespace ostrel::pres_client::impl
