/*
 * Stamps the frame time from the engine clock before touching the input state, so a replaced clock
 * also drives the frame delta.
 */
#include "engine/input_poll_system.h"

#include "engine/engine_clock.h"
#include "engine/frame_time.h"
#include "engine/input_state.h"

namespace ostrel::engine {

namespace {
double now_ms() { return static_cast<double>(clock_now_ns()) / 1'000'000.0; }
} // namespace

void InputPollSystem::init() {
  set_frame_time(now_ms());
  get_input();
}

void InputPollSystem::update() {
  set_frame_time(now_ms());
  get_input().update();
}

} // namespace ostrel::engine
