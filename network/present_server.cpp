/*
 * Runs the local remote by giving an HTTP server short slices of the owner's thread. Published
 * lists are copied into the controller shared with the server, and take_commands empties the
 * command queue of that same controller. Both poll and take_commands go through one throttle, so
 * they share a single time budget however often either is called.
 */
#include "network/present_server.h"

#include <array>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "network/local_address.h"
#include "network/logger.h"

namespace ostrel::pres_client::impl {

namespace {
std::int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
} // namespace

std::string make_token() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no random bytes for the remote's token");
  }
  std::string token;
  for (const auto byte : bytes) {
    // Two digits with a leading zero, so 10 becomes "0a" and the token length stays 32.
    token += fmt::format("{:02x}", byte);
  }
  return token;
}

// The members are built in declaration order: the server needs the controller, and port_ asks the
// server, which knows the real port when 0 was requested.
PresentServer_2::PresentServer_2(std::int32_t port, std::uint64_t interval_ms, const LocalServerOptions& options)
    : controller_(std::make_shared<SimpleController>(options.token.empty() ? make_token() : options.token)),
      server_(port, controller_, options.server), port_(server_.port()), interval_ms_(interval_ms),
      last_poll_(steady_now_ns()), address_(options.server.address) {
  controller_->set_port(static_cast<std::uint16_t>(port_));
}

void PresentServer_2::publish_lists(const std::list<std::string>& jump, const std::list<std::string>& move,
                                    const std::list<std::string>& slowmo) {
  std::lock_guard lock(publish_mutex_);
  controller_->jump_list = jump;
  controller_->move_list = move;
  controller_->slowmo_list = slowmo;
}

void PresentServer_2::publish_lists(const std::list<std::string>& jump, const std::list<std::string>& slowmo) {
  std::lock_guard lock(publish_mutex_);
  controller_->jump_list = jump;
  controller_->move_list.clear();
  controller_->slowmo_list = slowmo;
}

void PresentServer_2::throttled_poll() {
  const auto now = steady_now_ns();
  // Milliseconds to nanoseconds: an interval of 500 gives 500,000,000. last_poll_ starts at
  // construction, so the first slice also waits one interval.
  if (now < last_poll_ + static_cast<std::int64_t>(interval_ms_) * 1'000'000) {
    return;
  }
  // Set before serving, so a slice that throws still uses up its turn.
  last_poll_ = now;
  server_.run_for(10);
}

void PresentServer_2::poll() { throttled_poll(); }

std::deque<PresentCommand> PresentServer_2::take_commands() noexcept {
  try {
    throttled_poll();
  } catch (const std::exception& e) {
    // Not passed on, because the method is noexcept; commands already queued are still returned
    // below.
    network::get_logger()->error("Remote poll failed: {}", e.what());
  }
  return std::exchange(controller_->commands, {});
}

std::string PresentServer_2::connect_hint() {
  // Bound to one address, that is the one to show; bound to all, the one a phone can reach.
  const std::string address = address_.is_unspecified() ? local_ipv4_address() : address_.to_string();
  return fmt::format("Connect on Local Network at http://{}:{}/{}/ through Browser", address, port_, token());
}

} // namespace ostrel::pres_client::impl
