#pragma once
// The process-wide frame time stamps, in milliseconds of the steady clock.
//
// Thread rules: main thread only (the engine tick and the user interface drawn inside it).

namespace ostrel::engine {

// Moves the current stamp to the previous one and stores `time_ms`; returns the old current stamp.
double set_frame_time(double time_ms);

// Current stamp minus previous stamp.
double frame_delta_ms();

} // namespace ostrel::engine
