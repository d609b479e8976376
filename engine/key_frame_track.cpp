#include "engine/key_frame_track.h"

#include <algorithm>
#include <cmath>

namespace ostrel::engine {

namespace {

glm::vec2 bezier(const KeyFrameTrack::Segment& p, float u) {
  const float v = 1.0f - u;
  return v * v * v * p[0] + 3.0f * v * v * u * p[1] + 3.0f * v * u * u * p[2] + u * u * u * p[3];
}

// The index of the first sample whose time is after x.
std::size_t first_after_search(const std::vector<glm::vec2>& lut, float x) {
  auto after = std::upper_bound(lut.begin(), lut.end(), x, [](float t, const glm::vec2& s) { return t < s.x; });
  return static_cast<std::size_t>(after - lut.begin());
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

bool KeyFrameTrack::sample_into(float x, float& field) const {
  if (segments.empty() || lut.empty()) {
    return false;
  }
  const std::size_t n = lut.size();
  // The first sample after x is at `at` when the one before is not after x and the one at it is.
  const auto first_after = [&](std::size_t at) {
    return at <= n && (at == 0 || !(x < lut[at - 1].x)) && (at == n || x < lut[at].x);
  };
  std::size_t at = cursor_;
  if (!first_after(at)) {
    at = first_after(at + 1) ? at + 1 : first_after_search(lut, x);
  }
  cursor_ = at;
  auto after = lut.begin() + static_cast<std::ptrdiff_t>(at);
  if (after == lut.end()) {
    field = lut.back().y;
  } else if (after == lut.begin()) {
    field = after->y;
  } else {
    const glm::vec2& a = *(after - 1);
    const glm::vec2& b = *after;
    const float w = (x - a.x) / (b.x - a.x);
    field = (1.0f - w) * a.y + w * b.y;
  }
  return true;
}

} // namespace ostrel::engine
