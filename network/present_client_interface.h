#pragma once
// The presentation remote as the camera-move widget sees it: publish the lists of moves it may offer, take the
// commands it received, show how to connect.
//
// Thread rules: every operation is called from the owner's thread (the user-interface thread).

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>

namespace ostrel::pres_client {

// One command from the remote: the item's position in its published list and its text with the list prefix
// ("jump_", "move_", "slow_").
struct PresentCommand {
  std::int32_t index = 0;
  std::string command;
  bool operator==(const PresentCommand&) const = default;
};

class IPresentClient {
public:
  virtual ~IPresentClient() = default;
  virtual void publish_lists(const std::list<std::string>& jump, const std::list<std::string>& move,
                             const std::list<std::string>& slowmo) = 0;
  // The same with no moves.
  virtual void publish_lists(const std::list<std::string>& jump, const std::list<std::string>& slowmo) = 0;
  virtual void on_connected() {}
  virtual void on_disconnected() {}
  // Lets the remote do pending work on the caller's thread.
  virtual void poll() = 0;
  // Every command received since the previous call, oldest first.
  virtual std::deque<PresentCommand> take_commands() noexcept = 0;
  // One line telling the user how to reach the remote.
  virtual std::string connect_hint() = 0;
  // Where a failure found later, off the owner's thread, is told in words for the user (the online remote's
  // lists that did not go out); called on that other thread. Nothing is told until one is set.
  using FailureReport = std::function<void(const std::string&)>;
  virtual void set_failure_report(FailureReport /*report*/) {}
};

} // namespace ostrel::pres_client
