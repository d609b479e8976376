/*
 * Averages the time of five drawn frames into one frame time and shows its inverse as the rate,
 * which holds until the next sample.
 */
#include "app/widgets/fps_meter.h"

#include <imgui.h>

#include "engine/engine_clock.h"

namespace ostrel::kelvo {

FPSMeter::FPSMeter(std::string_view name) : WidgetInterface(name), last_sample_ns_(engine::clock_now_ns()) {}

void FPSMeter::run_widgets() {
  if (frame_count_ % 5 == 0) {
    const std::int64_t now = engine::clock_now_ns();
    // For example, 80,000,000 ns over five frames gives 16 ms, shown as 62.5.
    frame_ms_ = static_cast<float>(static_cast<double>(now - last_sample_ns_) / 1'000'000.0 / 5.0);
    last_sample_ns_ = now;
  }
  ++frame_count_;
  ImGui::Text("FPS %f", static_cast<double>(1000.0F / frame_ms_));
}

} // namespace ostrel::kelvo
