/*
 * Counts connections per peer under one mutex, turning those past the cap into refusal counts that
 * the owner collects and resets.
 */
#include "network/peer_counts.h"

#include <utility>

namespace ostrel::network {

// Takes no lock itself: the mutex is not recursive and try_add already holds it.
std::size_t PeerCounts::held(std::uint32_t peer) const {
  const auto it = held_.find(peer);
  return it == held_.end() ? 0 : it->second;
}

bool PeerCounts::try_add(std::uint32_t peer) {
  std::lock_guard lock(mutex_);
  const auto now = held(peer);
  if (now >= cap_) {
    ++refusals_[peer];
    return false;
  }
  held_[peer] = now + 1;
  return true;
}

void PeerCounts::remove(std::uint32_t peer) {
  std::lock_guard lock(mutex_);
  const auto it = held_.find(peer);
  // Dropped at zero, so the map keeps only peers with open connections; an unknown peer is
  // ignored.
  if (it != held_.end() && --it->second == 0) {
    held_.erase(it);
  }
}

PeerCounts::Refusals PeerCounts::take_refusals() {
  std::lock_guard lock(mutex_);
  return std::exchange(refusals_, {});
}

} // namespace ostrel::network
