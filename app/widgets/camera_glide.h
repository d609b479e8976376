#pragma once
// A glide of the camera from where it was to a camera point: the slide styles (easings of the progress) and the
// interpolator that blends the nine transform values over a duration of steady time.
//
// Thread rules: user-interface thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/widgets/camera_points.h"

namespace ostrel::kelvo::cam_wid {

using Easing = std::function<float(float)>;
using EasingFactory = std::function<Easing()>;

// "Linear" t; "Smooth" sin(t * 22 / 14) in single precision; "Step" 1 past the half, else 0. Key order gives the
// style indices 0, 1, 2.
const std::map<std::string, EasingFactory>& slide_styles();

class Interpolator {
public:
  // Starts now (the engine's clock).
  Interpolator(Easing ease, const CamTransform& from, const CamTransform& to, std::int64_t duration_us);

  // The transform for now: `to` exactly once the progress passes 1 (and the glide is then finished), else each
  // value blended from `from` by the eased progress.
  CamTransform step();
  bool is_finished() const { return finished_; }

private:
  Easing ease_;
  CamTransform from_;
  CamTransform to_;
  std::int64_t duration_us_;
  std::int64_t start_ns_;
  bool finished_ = false;
};

} // namespace ostrel::kelvo::cam_wid
