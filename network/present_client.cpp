#include "network/present_client.h"

#include <algorithm>

#include "network/pres_logger.h"
#include "platform/sys/thread_name.h"

namespace ostrel::pres_client::impl {

namespace {
// The pause after `failures` (>= 1) failed requests in a row: the period (at least 100 ms) doubled per further
// failure, at most 5 s.
std::chrono::milliseconds retry_pause(std::chrono::milliseconds period, int failures) {
  const auto base = std::max(period, std::chrono::milliseconds(100));
  const auto pause = base * (1LL << std::min(failures - 1, 6));
  return std::min<std::chrono::milliseconds>(pause, std::chrono::milliseconds(5000));
}

// Failed sending the lists rather than polling: the user is told.
struct ListsNotSent : std::runtime_error {
  using std::runtime_error::runtime_error;
};
} // namespace

PresentClient::PresentClient(std::string_view user, const RelaySettings& settings, std::uint64_t interval_ms)
    : channel_(user, settings.host, settings.port, settings.client),
      period_(static_cast<std::chrono::milliseconds::rep>(interval_ms)), web_address_(settings.web_address) {}

PresentClient::~PresentClient() {
  {
    std::lock_guard lock(state_mutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (task_.valid()) {
    // At most the request in progress, which has its time limits; the loop lets nothing escape. Lists still
    // waiting are dropped with the remote.
    task_.wait();
  }
}

void PresentClient::publish_lists(const std::list<std::string>& jump, const std::list<std::string>& move,
                                  const std::list<std::string>& slowmo) {
  publish({jump, move, slowmo});
}

void PresentClient::publish_lists(const std::list<std::string>& jump, const std::list<std::string>& slowmo) {
  publish({jump, std::nullopt, slowmo});
}

void PresentClient::publish(Lists lists) {
  {
    std::lock_guard lock(state_mutex_);
    unsent_.push_back(std::move(lists));
  }
  wake_.notify_all();
  init();
}

void PresentClient::set_failure_report(FailureReport report) {
  std::lock_guard lock(state_mutex_);
  report_ = std::move(report);
}

void PresentClient::init() {
  // A running task is kept: replacing its future would wait for it, and it ends only when stopped.
  if (task_.valid() && task_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return;
  }
  running_ = true;
  task_ = std::async(std::launch::async, [this] { polling_loop(); });
  get_logger()->info("Lauching Async Mobile Connect");
}

void PresentClient::cycle() {
  for (;;) {
    std::optional<Lists> lists;
    {
      std::lock_guard lock(state_mutex_);
      if (unsent_.empty()) {
        break;
      }
      lists = unsent_.front();
    }
    try {
      lists->move ? channel_.refresh_list(lists->jump, *lists->move, lists->slowmo)
                  : channel_.refresh_list(lists->jump, lists->slowmo);
    } catch (const std::exception& e) {
      throw ListsNotSent(e.what());
    }
    std::lock_guard lock(state_mutex_);
    unsent_.pop_front();
  }
  if (auto command = channel_.pop_current_control()) {
    std::lock_guard lock(queue_mutex_);
    commands_.push_back(std::move(*command));
  }
}

void PresentClient::polling_loop() {
  platform::set_current_thread_name("present poll");
  int failures = 0;
  bool told = false; // the user has been told that the lists did not go out
  auto t0 = std::chrono::steady_clock::now();
  while (running_) {
    try {
      cycle();
      if (failures > 0) {
        get_logger()->info("Presentation Client polling recovered after {} failed polls", failures);
        failures = 0;
        failing_ = false;
        told = false;
      }
    } catch (const ListsNotSent& e) {
      if (failures++ == 0) {
        get_logger()->warn("Presentation Client could not send the lists: {} (retrying)", e.what());
      }
      failing_ = true;
      FailureReport report;
      {
        std::lock_guard lock(state_mutex_);
        report = report_;
      }
      if (!told && report) {
        report(std::string("Presentation Client could not send the lists: ") + e.what());
      }
      told = true;
    } catch (const std::exception& e) {
      if (failures++ == 0) {
        get_logger()->warn("Presentation Client poll failed: {} (retrying)", e.what());
      }
      failing_ = true;
    }
    const auto pause = failures > 0 ? retry_pause(period_, failures) : period_;
    std::unique_lock lock(state_mutex_);
    // Lists waiting end the pause between polls, not the one after a failure.
    wake_.wait_until(lock, t0 + pause, [&] { return !running_ || (failures == 0 && !unsent_.empty()); });
    t0 = std::chrono::steady_clock::now();
  }
}

std::deque<PresentCommand> PresentClient::take_commands() noexcept {
  std::lock_guard lock(queue_mutex_);
  return std::exchange(commands_, {});
}

std::string PresentClient::connect_hint() { return "Connect using Mobile at " + web_address_ + " SignIn"; }

} // namespace ostrel::pres_client::impl
