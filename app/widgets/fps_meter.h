#pragma once
// "FPS Meter": the frames drawn per second, sampled every fifth drawn frame.
//
// Thread rules: user-interface thread only, inside the ImGui frame.

#include <cstdint>
#include <string_view>

#include "app/ui/widget_window.h"

namespace ostrel::kelvo {

class FPSMeter : public WidgetInterface {
public:
  explicit FPSMeter(std::string_view name);

protected:
  void run_widgets() override;

private:
  std::int64_t last_sample_ns_;
  float frame_ms_ = 0.0F;
  std::uint32_t frame_count_ = 0;
};

} // namespace ostrel::kelvo
