#include "engine/key_frame_track.h"

#include <algorithm>
#include <cmath>

namespace ostrel::engine {

namespace {

glm::vec2 bezier(const KeyFrameTrack::Segment& p, float u) {
  const float v = 1.0f - u;
  return v * v * v * p[0] + 3.0f * v * v * u * p[1] + 3.0f * v * u * u * p[2] + u * u * u * p[3];
}

} // namespace

void KeyFrameTrack::build_lut() {
  lut.clear();
  for (const auto& segment : segments) {
    const double n = static_cast<double>(lut_size) * (segment[3].x - segment[0].x);
    for (std::uint64_t k = 0; static_cast<double>(k) < n; ++k) {
      lut.push_back(bezier(segment, static_cast<float>(static_cast<double>(k) / n)));
    }
  }
  if (!segments.empty()) {
    lut.push_back(segments.back()[3]);
  }
}

std::optional<float> KeyFrameTrack::sample(float x) const {
  if (segments.empty() || lut.empty()) {
    return std::nullopt;
  }
  auto after = std::upper_bound(lut.begin(), lut.end(), x, [](float t, const glm::vec2& s) { return t < s.x; });
  if (after == lut.end()) {
    return lut.back().y;
  }
  if (after == lut.begin()) {
    return after->y;
  }
  const glm::vec2& a = *(after - 1);
  const glm::vec2& b = *after;
  const float w = (x - a.x) / (b.x - a.x);
  return (1.0f - w) * a.y + w * b.y;
}

} // namespace ostrel::engine
