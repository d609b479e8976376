/*
 * Reads the time from an installed replacement function or, while none is set, from the steady
 * clock converted to whole nanoseconds.
 */
#include "engine/engine_clock.h"

#include <chrono>

namespace ostrel::engine {

namespace {
std::function<std::int64_t()> g_clock;
}

std::int64_t clock_now_ns() {
  if (g_clock) {
    return g_clock();
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void set_clock(std::function<std::int64_t()> clock) { g_clock = std::move(clock); }

} // namespace ostrel::engine
