/*
 * Turns refusals into a bounded number of log lines. note counts a refusal under its peer and
 * writes at once if that peer's last line is an interval old; otherwise the count waits for the
 * timer, whose flush writes what is due and arms itself again while peers remain. write logs a
 * line or, once the interval's allowance is spent, adds to the summary that roll prints before
 * opening the next interval. The object must be owned by a shared pointer, or the timer's weak
 * reference finds nothing to flush.
 */
#include "network/refusal_log.h"

#include <algorithm>
#include <optional>

#include "network/logger.h"
#include "network/remote_command.h"

namespace ostrel::network {

namespace {
// Enough to tell what a peer was after, short enough that a line stays under about a hundred bytes.
constexpr std::size_t excerpt_bytes = 40;
} // namespace

RefusalLog::RefusalLog(boost::asio::any_io_executor executor, std::chrono::milliseconds interval,
                       std::size_t lines_per_interval)
    : timer_(std::move(executor)), interval_(interval), lines_per_interval_(lines_per_interval) {}

RefusalLog::~RefusalLog() {
  const auto now = Clock::now();
  for (auto& [address, peer] : peers_) {
    if (peer.counted > 0) {
      write(address, peer, now);
    }
  }
  // Comes last, because the loop above may have moved counts into the summary.
  write_summary();
}

std::string RefusalLog::excerpt(std::string_view what) { return pres_client::escaped_excerpt(what, excerpt_bytes); }

void RefusalLog::note(const boost::asio::ip::address_v4& address, std::string_view what, std::uint64_t count) {
  const auto now = Clock::now();
  auto& peer = peers_[address.to_uint()];
  peer.counted += count;
  peer.last = excerpt(what);
  // With a one-second interval, a refusal at 0.0 s is written at once, those at 0.3 s and 0.6 s
  // are counted, and the flush at 1.0 s writes "2 requests refused".
  if (peer.last_line == Clock::time_point{} || now - peer.last_line >= interval_) {
    write(address.to_uint(), peer, now);
  }
  // Also after a line: the flush then forgets the peer once it has gone quiet.
  arm(peer.last_line + interval_);
}

void RefusalLog::write(std::uint32_t address, Peer& peer, Clock::time_point now) {
  roll(now);
  if (lines_in_interval_ < lines_per_interval_) {
    ++lines_in_interval_;
    const auto from = boost::asio::ip::address_v4(address).to_string();
    if (peer.counted == 1) {
      get_logger()->info("1 request refused from {} ({})", from, peer.last);
    } else {
      get_logger()->info("{} requests refused from {} (the last: {})", peer.counted, from, peer.last);
    }
  } else {
    summary_.counted += peer.counted;
    ++summary_.peers;
    summary_.last_address = address;
    summary_.last = peer.last;
  }
  peer.counted = 0;
  peer.last_line = now;
}

void RefusalLog::roll(Clock::time_point now) {
  // The default time point means that no interval has begun yet.
  if (interval_start_ != Clock::time_point{} && now - interval_start_ < interval_) {
    return;
  }
  write_summary();
  interval_start_ = now;
  lines_in_interval_ = 0;
}

void RefusalLog::write_summary() {
  if (summary_.counted == 0) {
    return;
  }
  get_logger()->info("{} requests refused from {} more addresses, past the bound of {} lines (the last from {}: {})",
                     summary_.counted, summary_.peers, lines_per_interval_,
                     boost::asio::ip::address_v4(summary_.last_address).to_string(), summary_.last);
  summary_ = {};
}

void RefusalLog::flush() {
  const auto now = Clock::now();
  roll(now);
  std::optional<Clock::time_point> next;
  if (summary_.counted > 0) {
    next = interval_start_ + interval_;
  }
  for (auto it = peers_.begin(); it != peers_.end();) {
    auto& [address, peer] = *it;
    if (peer.counted > 0 && peer.last_line + interval_ <= now) {
      write(address, peer, now);
    }
    // Computed after the write, which moves last_line to now: a peer just written stays for one
    // more interval and is forgotten then if nothing new was counted.
    const auto due = peer.last_line + interval_;
    if (peer.counted == 0 && due <= now) {
      it = peers_.erase(it);
      continue;
    }
    next = next ? std::min(*next, due) : due;
    ++it;
  }
  if (next) {
    arm(*next);
  }
}

void RefusalLog::arm(Clock::time_point at) {
  // One wait at a time: the pending one stands, and its flush arms the next for the earliest due
  // time left.
  if (armed_) {
    return;
  }
  armed_ = true;
  timer_.expires_at(at);
  timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    if (ec) {
      return;
    }
    if (auto self = weak.lock()) {
      self->armed_ = false;
      self->flush();
    }
  });
}

} // namespace ostrel::network
