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

RefusalLog::RefusalLog(boost::asio::any_io_executor executor, std::chrono::milliseconds interval)
    : timer_(std::move(executor)), interval_(interval) {}

RefusalLog::~RefusalLog() {
  const auto now = Clock::now();
  for (auto& [address, peer] : peers_) {
    if (peer.counted > 0) {
      write(address, peer, now);
    }
  }
}

std::string RefusalLog::excerpt(std::string_view what) { return pres_client::escaped_excerpt(what, excerpt_bytes); }

void RefusalLog::note(const boost::asio::ip::address_v4& address, std::string_view what) {
  const auto now = Clock::now();
  auto& peer = peers_[address.to_uint()];
  ++peer.counted;
  peer.last = excerpt(what);
  if (peer.last_line == Clock::time_point{} || now - peer.last_line >= interval_) {
    write(address.to_uint(), peer, now);
  }
  // Also after a line: the flush then forgets the peer once it has gone quiet.
  arm(peer.last_line + interval_);
}

void RefusalLog::write(std::uint32_t address, Peer& peer, Clock::time_point now) {
  const auto from = boost::asio::ip::address_v4(address).to_string();
  if (peer.counted == 1) {
    get_logger()->info("1 request refused from {} ({})", from, peer.last);
  } else {
    get_logger()->info("{} requests refused from {} (the last: {})", peer.counted, from, peer.last);
  }
  peer.counted = 0;
  peer.last_line = now;
}

void RefusalLog::flush() {
  const auto now = Clock::now();
  std::optional<Clock::time_point> next;
  for (auto it = peers_.begin(); it != peers_.end();) {
    auto& [address, peer] = *it;
    if (peer.counted > 0 && peer.last_line + interval_ <= now) {
      write(address, peer, now);
    }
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
