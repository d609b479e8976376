/*
 * Turns elapsed time into a camera transform: each step reads the clock, divides by the duration,
 * eases the result and blends, so a glide's pace doesn't depend on the frame rate.
 */
#include "app/widgets/camera_glide.h"

#include <cmath>

#include "engine/engine_clock.h"

namespace ostrel::kelvo::cam_wid {
namespace {

glm::vec3 blend(const glm::vec3& from, const glm::vec3& to, float e) { return from * (1.0F - e) + to * e; }

} // namespace

const std::map<std::string, EasingFactory>& slide_styles() {
  static const std::map<std::string, EasingFactory> styles{
      {"Linear", [] { return Easing([](float t) { return t; }); }},
      {"Smooth", [] { return Easing([](float t) { return std::sin(t * 22.0F / 14.0F); }); }},
      {"Step", [] { return Easing([](float t) { return t > 0.5F ? 1.0F : 0.0F; }); }},
  };
  return styles;
}

Interpolator::Interpolator(Easing ease, const CamTransform& from, const CamTransform& to, std::int64_t duration_us)
    : ease_(std::move(ease)), from_(from), to_(to), duration_us_(duration_us), start_ns_(engine::clock_now_ns()) {}

CamTransform Interpolator::step() {
  const double progress =
      (static_cast<double>(engine::clock_now_ns() - start_ns_) / 1000.0) / static_cast<double>(duration_us_);
  // Returning `to_` itself matters for "Smooth": sin(22/14) is slightly under 1, so a blend would
  // stop just short. At 0.5 s of a 2,000,000 us glide, progress is 500,000 / 2,000,000 = 0.25.
  if (progress > 1.0) {
    finished_ = true;
    return to_;
  }
  const float e = ease_(static_cast<float>(progress));
  return {blend(from_.translate, to_.translate, e), blend(from_.rotate, to_.rotate, e),
          blend(from_.scale, to_.scale, e)};
}

} // namespace ostrel::kelvo::cam_wid
