// The camera passes' view, model view, projection and depth range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "backend/passes/camera_transforms.h"

namespace {

using namespace ostrel::backend;

constexpr float kTolerance = 1e-5f;

glm::quat axis_angle(float degrees, const glm::vec3& axis) { return glm::angleAxis(glm::radians(degrees), axis); }

// The rotation defaults to the identity quaternion, w first. Forward stays -z and up +y in camera
// space, so a case turns the view through the rotation alone.
Camera looking_down_minus_z(const glm::vec3& position = glm::vec3(0.0f),
                            const glm::quat& rotation = glm::quat(1, 0, 0, 0)) {
  Camera camera;
  camera.position = position;
  camera.rotation = rotation;
  camera.front_vector = {0.0f, 0.0f, -1.0f};
  camera.up_vector = {0.0f, 1.0f, 0.0f};
  return camera;
}

// Compares representations, not values: 0 and -0 differ here though == calls them equal, so both
// matrices must agree to the last bit.
bool bit_equal(const glm::mat4& a, const glm::mat4& b) { return std::memcmp(&a, &b, sizeof(glm::mat4)) == 0; }

void expect_near(const glm::vec4& actual, const glm::vec4& expected) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(actual[i], expected[i], kTolerance) << "component " << i;
  }
}

TEST(CameraView, CameraAtOriginLookingDownMinusZIsTheIdentity) {
  EXPECT_EQ(compute_camera_view(looking_down_minus_z()), glm::mat4(1.0f));
}

// Forward and up are given in camera space and turned by the camera's rotation;
// the eye is the camera's position.
TEST(CameraView, PlacesWorldPointsInCameraSpace) {
  struct Case {
    const char* name;
    Camera camera;
    glm::vec3 world;
    glm::vec3 view;
  };
  Camera plus_z = looking_down_minus_z();
  plus_z.front_vector = {0.0f, 0.0f, 1.0f};
  Camera up_along_x = looking_down_minus_z();
  up_along_x.up_vector = {1.0f, 0.0f, 0.0f};
  // In "turned left" a quarter turn about y takes forward from -z to -x, so from (1,2,3) the point
  // (-3,2,3) lies 4 units straight ahead, giving (0,0,-4).
  const Case cases[] = {
      {"moved back", looking_down_minus_z({0, 0, 5}), {0, 0, 0}, {0, 0, -5}},
      {"turned left", looking_down_minus_z({1, 2, 3}, axis_angle(90, {0, 1, 0})), {-3, 2, 3}, {0, 0, -4}},
      {"turned left, above", looking_down_minus_z({1, 2, 3}, axis_angle(90, {0, 1, 0})), {-3, 3, 3}, {0, 1, -4}},
      {"rolled", looking_down_minus_z({}, axis_angle(90, {0, 0, 1})), {-1, 0, -2}, {0, 1, -2}},
      {"forward +z", plus_z, {1, 0, 2}, {-1, 0, -2}},
      {"up along x", up_along_x, {1, 0, -3}, {0, 1, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(compute_camera_view(c.camera) * glm::vec4(c.world, 1.0f), glm::vec4(c.view, 1.0f));
  }
}

TEST(ModelView, IdentityInstanceGivesTheCameraView) {
  const Camera camera = looking_down_minus_z({1, -2, 4}, axis_angle(30, glm::normalize(glm::vec3(1, 1, 0))));
  // A default Instance has to mean no translation, unit scale and no rotation. The product must
  // then leave the view untouched to the bit, so even a flipped zero sign fails.
  EXPECT_TRUE(bit_equal(compute_model_view(Instance{}, camera), compute_camera_view(camera)));
}

// Scale first, then rotation, then translation, then the camera's view.
TEST(ModelView, ScalesThenRotatesThenTranslates) {
  struct Case {
    const char* name;
    Instance instance;
    Camera camera;
    glm::vec3 local;
    glm::vec3 view;
  };
  // Uneven scale with a quarter turn about z exposes the order: (1,0,0) scales to (2,0,0), turns
  // to (0,2,0) and moves to (1,4,3). Rotating first would leave the x scale without effect and
  // give (1,3,3).
  const Instance placed{{1, 2, 3}, {2, 1, 1}, axis_angle(90, {0, 0, 1})};
  const Case cases[] = {
      {"translated", Instance{{1, 2, 3}, {1, 1, 1}, {1, 0, 0, 0}}, looking_down_minus_z(), {0, 0, 0}, {1, 2, 3}},
      {"scaled, turned, moved", placed, looking_down_minus_z(), {1, 0, 0}, {1, 4, 3}},
      {"seen from behind",
       Instance{{0, 0, -1}, {1, 1, 1}, {1, 0, 0, 0}},
       looking_down_minus_z({0, 0, 5}),
       {0, 0, 0},
       {0, 0, -6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(compute_model_view(c.instance, c.camera) * glm::vec4(c.local, 1.0f), glm::vec4(c.view, 1.0f));
  }
}

TEST(CameraProjection, TheCamerasFieldOfViewAspectNearAndFar) {
  struct Case {
    double fovy, near_plane, far_plane;
    std::uint64_t width, height;
    float y_scale; // 1 / tan(fovy / 2), the field of view in degrees
  };
  const Case cases[] = {
      {45, 0.1, 100, 800, 800, 2.4142136f},
      {30, 1, 200, 1600, 800, 3.7320508f},
      {90, 0.5, 50, 640, 1280, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fovy);
    Camera camera;
    camera.fovy = c.fovy;
    camera.near_plane = c.near_plane;
    camera.far_plane = c.far_plane;
    camera.dimension = {c.width, c.height};
    const glm::mat4 p = camera_projection(camera);
    const auto n = static_cast<float>(c.near_plane), f = static_cast<float>(c.far_plane);
    glm::mat4 expected(0.0f);
    // The picture's shape affects x alone: at 640 x 1280 and 90 degrees, y keeps scale 1 and x
    // gets 1 * 1280 / 640 = 2.
    expected[0][0] = c.y_scale * static_cast<float>(c.height) / static_cast<float>(c.width);
    expected[1][1] = c.y_scale;
    // Depth still runs -1..1 at this stage: a point at distance n gives clip z of -n over a w of
    // n, and one at f gives f over f.
    expected[2][2] = -(f + n) / (f - n);
    expected[2][3] = -1.0f;
    expected[3][2] = -2.0f * f * n / (f - n);
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        EXPECT_NEAR(p[col][row], expected[col][row], 1e-5f) << col << "," << row;
      }
    }
  }
}

// Degenerate cameras (an editor field left at 0, a zero-sized picture, far at
// near) still give a finite matrix.
TEST(CameraProjection, DegenerateCamerasStayFinite) {
  const Camera base;
  // Each copy of the default camera has one field broken, so a failure points to one cause. The
  // textbook formula would divide by zero for a field of view of 0, a 0 x 0 picture and far equal
  // to near. Finiteness alone is checked, not the values.
  std::vector<Camera> cases(5, base);
  cases[0].fovy = 0.0;
  cases[1].fovy = 180.0;
  cases[2].dimension = {0, 0};
  cases[3].far_plane = cases[3].near_plane;
  cases[4].near_plane = 0.0;
  for (const Camera& c : cases) {
    const glm::mat4 p = camera_projection(c);
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        EXPECT_TRUE(std::isfinite(p[col][row])) << c.fovy << " " << col << "," << row;
      }
    }
  }
}

// The view stays; the clip transform follows the field of view, near and far.
TEST(CameraProjection, FieldOfViewNearAndFarChangeTheClipTransformOnly) {
  Camera a = looking_down_minus_z({1, 2, 3}, axis_angle(40, {0, 1, 0}));
  a.dimension = {1280, 720};
  Camera b = a;
  b.fovy = 90.0;
  b.near_plane = 0.01;
  b.far_plane = 5000.0;
  const Instance instance{{0, 1, -4}, {2, 2, 2}, axis_angle(10, {1, 0, 0})};
  // The view may depend on position, rotation, forward and up alone, so it must match to the bit;
  // a single differing bit satisfies the two checks after it.
  EXPECT_TRUE(bit_equal(compute_camera_view(a), compute_camera_view(b)));
  EXPECT_FALSE(bit_equal(camera_projection(a), camera_projection(b)));
  EXPECT_FALSE(bit_equal(instance_clip_transform(instance, a), instance_clip_transform(instance, b)));
}

TEST(DepthRange, MapsMinusOneToOneOntoZeroToOne) {
  // The matrix takes z to 0.5 * z + 0.5 * w and leaves x, y and w alone. With z = 0 and w = 2 that
  // gives 1, which is depth 0.5 after the divide.
  const glm::mat4 d = depth_range_matrix();
  const std::pair<glm::vec4, glm::vec4> cases[] = {
      {{0.3f, -0.7f, -1, 1}, {0.3f, -0.7f, 0, 1}},
      {{0.3f, -0.7f, 1, 1}, {0.3f, -0.7f, 1, 1}},
      {{2, 4, 0, 2}, {2, 4, 1, 2}}, // in clip space: the depth scales with w
  };
  for (const auto& [in, out] : cases) {
    expect_near(d * in, out);
  }
}

// The clip transform puts the near plane at depth 0, the far plane at 1, and
// the top and right edges of the camera's field of view at 1, through the
// perspective divide.
TEST(ClipTransform, NearFarAndEdgesOfTheView) {
  for (const double fovy : {30.0, 45.0, 90.0}) {
    SCOPED_TRACE(fovy);
    Camera camera = looking_down_minus_z({0, 0, 10});
    camera.dimension = {1000, 500};
    camera.fovy = fovy;
    camera.near_plane = 0.5;
    camera.far_plane = 60.0;
    const auto t = static_cast<float>(std::tan(fovy * 0.5 * 3.14159265358979 / 180.0));
    // Depth is not linear in distance: f * (d - n) / (d * (f - n)) with n 0.5, f 60 and d 4 gives
    // 210 / 238, about 0.88.
    const float mid = (4.0f - 0.5f) * 60.0f / (4.0f * 59.5f); // depth at 4 units
    struct Case {
      glm::vec3 world;
      glm::vec3 ndc;
    };
    // The eye is at z = 10 looking down -z, so z = 9.5 is the near plane, -50 the far plane and 6
    // is 4 units ahead. There the view reaches 4 * t up and twice that sideways, as the picture is
    // 1000 x 500.
    const Case cases[] = {
        {{0, 0, 9.5f}, {0, 0, 0}},
        {{0, 0, -50}, {0, 0, 1}},
        {{0, 4 * t, 6}, {0, 1, mid}},
        {{8 * t, 0, 6}, {1, 0, mid}},
    };
    for (const Case& c : cases) {
      const glm::vec4 clip = instance_clip_transform(Instance{}, camera) * glm::vec4(c.world, 1.0f);
      expect_near(clip / clip.w, glm::vec4(c.ndc, 1.0f));
    }
  }
}

} // namespace
