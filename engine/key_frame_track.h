#pragma once
// One animated value: cubic curve segments over progress, sampled through a look-up table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

namespace ostrel::engine {

struct KeyFrameTrack {
  // Control points P0..P3, each (time as progress, value).
  using Segment = std::array<glm::vec2, 4>;

  // Fills the table: lut_size samples per unit of progress along each segment, and the end point
  // of the last segment so that the final key is reached.
  void build_lut();

  // The value at progress `x`; empty when the track has no segments or no table. Before the first
  // sample it is the first value, at or after the last sample the last value.
  std::optional<float> sample(float x) const {
    float value = 0.0f;
    return sample_into(x, value) ? std::optional<float>(value) : std::nullopt;
  }
  // As sample, writing the value into `field`; false (and `field` untouched) when sample is empty.
  bool sample_into(float x, float& field) const;

  std::vector<Segment> segments;
  std::uint64_t lut_size = 100;
  std::vector<glm::vec2> lut;

private:
  // Where the previous sample landed; progress mostly moves a little, so the next sample is
  // usually found there or one further without a search.
  mutable std::size_t cursor_ = 0;
};

} // namespace ostrel::engine
