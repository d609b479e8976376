/*
 * Keeps the last two stamps so that their difference is the frame delta; after the first stamp it
 * is measured from zero.
 */
#include "engine/frame_time.h"

namespace ostrel::engine {

namespace {
double g_current_ms = 0.0;
double g_previous_ms = 0.0;
} // namespace

double set_frame_time(double time_ms) {
  const double old = g_current_ms;
  g_previous_ms = g_current_ms;
  g_current_ms = time_ms;
  return old;
}

double frame_delta_ms() { return g_current_ms - g_previous_ms; }

} // namespace ostrel::engine
