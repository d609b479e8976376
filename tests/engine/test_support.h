#pragma once
// Log capture and an injected clock for the engine tests.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "engine/engine_clock.h"
#include "engine/logger.h"

namespace ostrel::test {

// Collects what the "engine" logger writes while the capture lives.
class LogCapture {
public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    auto logger = engine::get_logger();
    level_ = logger->level();
    logger->set_level(spdlog::level::trace);
    sink_->set_pattern("%v");
    logger->sinks().push_back(sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    auto logger = engine::get_logger();
    auto& sinks = logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger->set_level(level_);
  }

  std::vector<std::string> lines() const { return sink_->last_formatted(); }
  long count(const std::string& line) const {
    auto all = lines();
    return std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l == line || l == line + "\n"; });
  }

private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum level_;
};

// The engine's clock stands at `now_ns` (settable) while the scope lives.
class ManualClock {
public:
  ManualClock() {
    engine::set_clock([this] { return now_ns; });
  }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  ~ManualClock() { engine::set_clock({}); }

  void advance_ms(std::int64_t ms) { now_ns += ms * 1'000'000; }

  std::int64_t now_ns = 1'000'000'000;
};

} // namespace ostrel::test
