#pragma once
// The clock of the engine's systems: the steady clock in nanoseconds, replaceable for tests.
//
// Thread rules: main thread only.

#include <cstdint>
#include <functional>

namespace ostrel::engine {

// Now, in nanoseconds of the engine's clock.
std::int64_t clock_now_ns();

// Replaces the engine's clock; an empty function restores the steady clock.
void set_clock(std::function<std::int64_t()> clock);

} // namespace ostrel::engine
