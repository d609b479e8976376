// The light records as the light programs read them, and the light-space
// matrices for every light direction, straight down included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "backend/passes/phong_binders.h"

namespace ostrel::backend {
namespace {

template <class T> std::vector<float> floats_of(const T& record) {
  std::vector<float> out(sizeof(T) / sizeof(float));
  std::memcpy(out.data(), &record, sizeof(T));
  return out;
}

TEST(LightRecords, BytesAsTheProgramsReadThem) {
  const glm::vec4 position{1, 2, 3, 1}, direction{4, 5, 6, 1}, colour{7, 8, 9, 1};
  const DirLightRecord dir{position, direction, colour, 10};
  EXPECT_EQ(floats_of(dir), (std::vector<float>{1, 2, 3, 1, 4, 5, 6, 1, 7, 8, 9, 1, 10}));

  const SpotLightRecord spot{position, direction, colour, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(floats_of(spot), (std::vector<float>{1, 2, 3, 1, 4, 5, 6, 1, 7, 8, 9, 1, 10, 11, 12, 13, 14, 15}));

  // Colour before direction; the constant factor at byte 56.
  PointLightRecord point;
  point.position = position;
  point.colour = colour;
  point.direction = direction;
  point.intensity = 10;
  point.linear_factor = 13;
  point.constant_factor = 14;
  point.quadratic_factor = 15;
  EXPECT_EQ(floats_of(point), (std::vector<float>{1, 2, 3, 1, 7, 8, 9, 1, 4, 5, 6, 1, 10, 13, 14, 15}));

  // The spot light pass uploads the pack's first 72 bytes: the record alone.
  EXPECT_EQ(offsetof(mat_internal::LightPack<SpotLightRecord>, meta), 72u);
}

bool finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) {
        return false;
      }
    }
  }
  return true;
}

// Any unit vector perpendicular to `d`.
glm::vec3 perpendicular(const glm::vec3& d) {
  const glm::vec3 a = std::abs(d.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
  return glm::normalize(glm::cross(d, a));
}

struct Projected {
  glm::vec3 ndc;
  float w;
};

Projected project(const glm::mat4& m, const glm::vec3& p) {
  const glm::vec4 clip = m * glm::vec4(p, 1.0f);
  return {glm::vec3(clip) / clip.w, clip.w};
}

const glm::vec3 kDirections[] = {
    {0, 0, -1}, {0, -1, 0}, {0, 1, 0}, {1e-5f, -1, 0}, {0, -3, 0}, {1, -1, 0.5f},
};

// Whatever up axis the look-at takes, the light looks along its direction:
// points on that axis land in the centre of the light's image, points beside
// it the projection's distance away.
TEST(LightSpaceMatrices, LookAlongTheLightForEveryDirection) {
  const glm::vec3 position{1, 4, -2};
  for (const glm::vec3& direction : kDirections) {
    const glm::vec3 axis = glm::normalize(direction), side = perpendicular(axis);
    SCOPED_TRACE(testing::Message() << direction.x << " " << direction.y << " " << direction.z);

    const glm::mat4 dir = directional_light_space_matrix({glm::vec4(position, 1), glm::vec4(direction, 1)});
    ASSERT_TRUE(finite(dir));
    // Orthographic, 50 x 50 wide, depth 0..1 over 0.1..50 from 25 units
    // behind the point of the light's line nearest the origin.
    const glm::vec3 centre = position - glm::dot(position, axis) * axis;
    for (float along : {-24.9f, 0.0f, 25.0f}) {
      const Projected on = project(dir, centre + along * axis);
      EXPECT_NEAR(on.ndc.x, 0, 1e-5);
      EXPECT_NEAR(on.ndc.y, 0, 1e-5);
      EXPECT_NEAR(on.ndc.z, (25.0f + along - 0.1f) / 49.9f, 1e-4);
      EXPECT_NEAR(glm::length(glm::vec2(project(dir, centre + along * axis + 10.0f * side).ndc)), 0.4f, 1e-5);
    }
    // Placed 30 units further back along its direction, the light casts the
    // same shadows.
    const glm::mat4 moved =
        directional_light_space_matrix({glm::vec4(position - 30.0f * axis, 1), glm::vec4(direction, 1)});
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        EXPECT_NEAR(moved[col][row], dir[col][row], 1e-4) << col << "," << row;
      }
    }

    PointLightRecord point;
    point.position = glm::vec4(position, 1);
    point.direction = glm::vec4(direction, 1);
    const glm::mat4 p = point_light_space_matrix(point);
    ASSERT_TRUE(finite(p));
    // Perspective from the position, depth 0..1 over 0.1..50.
    for (const auto& [distance, depth] : {std::pair{0.1f, 0.0f}, {5.0f, 0.98195f}, {50.0f, 1.0f}}) {
      const Projected on = project(p, position + distance * axis);
      EXPECT_NEAR(on.w, distance, 1e-4);
      EXPECT_NEAR(on.ndc.x, 0, 1e-5);
      EXPECT_NEAR(on.ndc.y, 0, 1e-5);
      EXPECT_NEAR(on.ndc.z, depth, 2e-3);
    }
  }
}

float half_cosine(float degrees) { return std::cos(degrees * 0.5f * 0.017453292f); }

TEST(LightSpaceMatrices, SpotCoversTheOuterConeAtItsDepthPreset) {
  struct Case {
    float cos_outer;
    std::int32_t preset;
    float near, far;
  };
  const Case cases[] = {
      {half_cosine(45), 0, 0.1f, 50},
      {half_cosine(90), 1, 0.5f, 100},
      {half_cosine(120), 2, 1, 200},
  };
  const glm::vec3 position{0, 3, 0};
  for (const glm::vec3& direction : kDirections) {
    for (const Case& k : cases) {
      mat_internal::LightPack<SpotLightRecord> pack;
      pack.light.position = glm::vec4(position, 1);
      pack.light.direction = glm::vec4(direction, 1);
      pack.light.cos_outer_cutoff = k.cos_outer;
      pack.meta.depth_range = k.preset;
      const glm::mat4 m = spot_light_space_matrix(pack);
      ASSERT_TRUE(finite(m));
      const glm::vec3 axis = glm::normalize(direction);
      EXPECT_NEAR(project(m, position + k.near * axis).ndc.z, 0, 1e-3);
      EXPECT_NEAR(project(m, position + k.far * axis).ndc.z, 1, 1e-3);
      // A point on the cone's edge lands on the edge of the light's image.
      const float tan_half = std::tan(std::acos(k.cos_outer));
      const Projected edge = project(m, position + 10.0f * axis + 10.0f * tan_half * perpendicular(axis));
      EXPECT_NEAR(glm::length(glm::vec2(edge.ndc)), 1, 1e-4);
    }
  }
}

TEST(LightSpaceMatrices, DegenerateInputsStayFinite) {
  // Cut-offs of 0, 180 and 360 degrees, a cosine out of range, a zero direction.
  struct Case {
    float cos_outer;
    glm::vec3 direction;
  };
  const Case cases[] = {
      {half_cosine(0), {0, 0, -1}}, {half_cosine(180), {0, 0, -1}}, {half_cosine(360), {0, -1, 0}},
      {1.5f, {0, 0, -1}},           {half_cosine(45), {0, 0, 0}},
  };
  for (const Case& k : cases) {
    mat_internal::LightPack<SpotLightRecord> pack;
    pack.light.direction = glm::vec4(k.direction, 1);
    pack.light.cos_outer_cutoff = k.cos_outer;
    const glm::mat4 m = spot_light_space_matrix(pack);
    EXPECT_TRUE(finite(m)) << k.cos_outer;
    // Still a projection looking ahead: a point in front has positive w.
    const glm::vec3 ahead = glm::length(k.direction) > 0 ? k.direction : glm::vec3(0, 0, -1);
    EXPECT_GT((m * glm::vec4(ahead, 1))[3], 0.0f) << k.cos_outer;
  }
  EXPECT_TRUE(finite(directional_light_space_matrix({glm::vec4(0, 0, 0, 1), glm::vec4(0, 0, 0, 1)})));
  PointLightRecord point;
  point.direction = glm::vec4(0, 0, 0, 1);
  EXPECT_TRUE(finite(point_light_space_matrix(point)));
}

} // namespace
} // namespace ostrel::backend
