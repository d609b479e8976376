#pragma once
// World-space rectangles in front of a camera at the origin that looks down
// -z with +y up, so world +x is image right and +y image up whatever the
// projection's scale. Regions are split at x = 0 and y = 0 only.

#include <memory>

#include "support/gpu_test.h"

namespace pick_test {

using namespace ostrel;
using namespace ostrel::backend;

inline constexpr float kFar = 100.0f; // well outside any view at the depths used

// The rectangle [x0, x1] x [y0, y1] at depth z (positions at 0, uvs at 3).
std::shared_ptr<Mesh> rect_mesh(test_support::ImmediateContextImpl& ctx, float x0, float y0, float x1, float y1,
                                float z);

} // namespace pick_test
