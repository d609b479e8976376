#pragma once
// The power of one frequency in a recording's sound, for the tests that listen to what was recorded.

#include <cmath>
#include <numbers>
#include <vector>

namespace sound_test {

// Power of `frequency` in mono samples at 48 kHz (Goertzel), per sample; 0 for no samples.
inline double tone_power(const std::vector<float>& samples, double frequency) {
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / 48000.0);
  double s1 = 0.0;
  double s2 = 0.0;
  for (float x : samples) {
    const double s = x + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return samples.empty() ? 0.0 : (s1 * s1 + s2 * s2 - k * s1 * s2) / static_cast<double>(samples.size());
}

} // namespace sound_test
