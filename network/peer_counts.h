#pragma once
// The connections each peer address holds on the server, from the moment the accepting thread takes one until
// it ends (waiting for the owner, or a session), and the ones refused past the cap per peer since the owner last
// looked. The accepting thread refuses by them at once, so a peer that reopens what it is refused churns on that
// thread and never stands in the line the phone's connection waits in.
//
// Thread rules: any thread; `mutex_` guards everything.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace ostrel::network {

class PeerCounts {
public:
  // Peer addresses are IPv4 in host order.
  using Refusals = std::unordered_map<std::uint32_t, std::uint64_t>;

  explicit PeerCounts(std::size_t cap_per_peer) : cap_(cap_per_peer) {}

  // One more connection of `peer`, unless it holds its cap already: then the refusal is counted instead.
  bool try_add(std::uint32_t peer);
  // One of its connections ended.
  void remove(std::uint32_t peer);
  // The refusals past the cap per peer counted since the last call, by peer.
  Refusals take_refusals();

private:
  std::size_t held(std::uint32_t peer) const;

  std::size_t cap_;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::size_t> held_;
  Refusals refusals_;
};

} // namespace ostrel::network
