/*
 * Converts between sample counts and their enum, whose values are used as powers of two, and
 * answers `get_desc` here because `SamplerDesc` is complete only with `resource_descs.h`, which
 * itself includes the handles header.
 */
#include "backend/device/resource_handles.h"

#include "backend/device/resource_descs.h"

namespace ostrel::backend {

namespace texture {

std::uint32_t sample_count(sample_bits bits) {
  const auto n = static_cast<std::uint32_t>(bits);
  return n <= 6 ? 1u << n : 1u;
}

sample_bits to_sample_bits(std::uint32_t count) {
  // A count of 8 matches at `n` = 3. Counts of 1, 0, 3 or 128 match nothing and give `one`.
  for (std::uint32_t n = 1; n <= 6; ++n) {
    if (count == (1u << n)) {
      return static_cast<sample_bits>(n);
    }
  }
  return sample_bits::one;
}

} // namespace texture

SamplerDesc Sampler::get_desc() const { return desc_(); }

} // namespace ostrel::backend
