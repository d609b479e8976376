#pragma once
// The log lines of refused requests and connections: per peer address at most one line an interval (a second),
// "N requests refused from ADDRESS" with a bounded excerpt of the latest, so that no peer can flood the log and
// push the earlier lines out of its rotation. Refusals after a line are counted, and written when the interval
// has passed (by a timer of its own on the server's executor, so the count also comes out once the peer stops).
// Across all peers at most `lines_per_interval` such lines an interval: the refusals of peers past that bound are
// counted in one summary line at the interval's end, so that many addresses cannot flood the log either.
//
// Thread rules: the server's owner thread, inside `run_for`; no lock. Held by shared pointer: the timer keeps
// only a weak one.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ostrel::network {

class RefusalLog : public std::enable_shared_from_this<RefusalLog> {
public:
  using Clock = std::chrono::steady_clock;

  RefusalLog(boost::asio::any_io_executor executor, std::chrono::milliseconds interval = std::chrono::seconds(1),
             std::size_t lines_per_interval = 10);
  // Writes the refusals still counted.
  ~RefusalLog();
  RefusalLog(const RefusalLog&) = delete;
  RefusalLog& operator=(const RefusalLog&) = delete;

  // `count` refusals from `peer`; `what` says what was refused (only its first bytes are kept, escaped).
  void note(const boost::asio::ip::address_v4& peer, std::string_view what, std::uint64_t count = 1);

  // The excerpt of `what` a line shows.
  static std::string excerpt(std::string_view what);

private:
  struct Peer {
    std::uint64_t counted = 0;
    Clock::time_point last_line{};
    std::string last;
  };
  // The refusals of peers whose line did not fit in the interval's bound.
  struct Summary {
    std::uint64_t counted = 0;
    std::uint64_t peers = 0;
    std::uint32_t last_address = 0;
    std::string last;
  };
  // The peer's line, or its refusals into the summary when the interval's lines are spent.
  void write(std::uint32_t address, Peer& peer, Clock::time_point now);
  // Starts a new interval of lines once the current one has passed, writing its summary first.
  void roll(Clock::time_point now);
  void write_summary();
  // Writes the counted refusals whose line is due, forgets quiet peers, and waits for the next one due.
  void flush();
  void arm(Clock::time_point at);

  boost::asio::steady_timer timer_;
  std::chrono::milliseconds interval_;
  std::size_t lines_per_interval_;
  bool armed_ = false;
  std::unordered_map<std::uint32_t, Peer> peers_;
  Clock::time_point interval_start_{};
  std::size_t lines_in_interval_ = 0;
  Summary summary_;
};

} // namespace ostrel::network
