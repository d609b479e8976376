// The glide easings and interpolator against an injected clock, the movement names, the camera's axes, and
// continuous and timed moves of a real camera transform.

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/widgets/camera_glide.h"
#include "app/widgets/slow_motion_block.h"
#include "tests/app/widgets/ui-camera/camera_fixture.h"

namespace ostrel::kelvo {
namespace {

using cam_wid::CamTransform;
using cam_wid::Interpolator;
using cam_wid::parse_movement;
using cam_wid::SlowMotionBlock;
using Type = SlowMotionBlock::MovementType;

void expect_vec(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-5F) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(CameraGlide, SlideStylesInKeyOrder) {
  const auto& styles = cam_wid::slide_styles();
  ASSERT_EQ(styles.size(), 3u);
  auto it = styles.begin();
  EXPECT_EQ((it++)->first, "Linear");
  EXPECT_EQ((it++)->first, "Smooth");
  EXPECT_EQ(it->first, "Step");
  struct Case {
    const char* style;
    float t;
    float e;
  };
  const Case cases[] = {
      {"Linear", 0.0F, 0.0F},       {"Linear", 0.25F, 0.25F},      {"Linear", 1.0F, 1.0F}, {"Smooth", 0.0F, 0.0F},
      {"Smooth", 0.5F, 0.7073303F}, {"Smooth", 1.0F, 0.99999982F}, {"Step", 0.0F, 0.0F},   {"Step", 0.5F, 0.0F},
      {"Step", 0.5001F, 1.0F},      {"Step", 1.0F, 1.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.t));
    EXPECT_NEAR(styles.at(c.style)()(c.t), c.e, 2e-7F);
  }
  // 22/14 stands for half of pi: the smooth glide ends just short of its target until it is over.
  EXPECT_LT(styles.at("Smooth")()(1.0F), 1.0F);
}

TEST(CameraGlide, InterpolatorOverTime) {
  struct Case {
    const char* style;
    double elapsed_ms;
    float fraction; // of the way from `from` to `to`
    bool finished;
  };
  const Case cases[] = {
      {"Step", 0, 0.0F, false},       {"Step", 499, 0.0F, false},
      {"Step", 501, 1.0F, false},     {"Step", 1000, 1.0F, false},
      {"Step", 1001, 1.0F, true},     {"Linear", 250, 0.25F, false},
      {"Linear", 1000, 1.0F, false},  {"Smooth", 999.999, 0.9999998F, false},
      {"Smooth", 1000.5, 1.0F, true},
  };
  const CamTransform from{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
  const CamTransform to{{10, -20, 40}, {1, 2, 3}, {3, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.elapsed_ms));
    test_cam::TestClock clock;
    Interpolator glide(cam_wid::slide_styles().at(c.style)(), from, to, 1'000'000);
    clock.advance_ms(c.elapsed_ms);
    const CamTransform got = glide.step();
    EXPECT_EQ(glide.is_finished(), c.finished);
    if (c.finished) {
      EXPECT_EQ(got, to); // exactly the target, not a blend
    }
    expect_vec(got.translate, to.translate * c.fraction, 1e-4F);
    expect_vec(got.rotate, to.rotate * c.fraction, 1e-5F);
    expect_vec(got.scale, glm::vec3(1.0F + 2.0F * c.fraction), 1e-5F);
  }
}

TEST(SlowMotion, MovementNamesAreExact) {
  const std::pair<const char*, std::optional<Type>> cases[] = {
      {"Front", Type::Front},
      {"Back", Type::Back},
      {"Right", Type::Right},
      {"Left", Type::Left},
      {"Up", Type::Up},
      {"Down", Type::Down},
      {"L Front", Type::LFront},
      {"L Back", Type::LBack},
      {"R Front", Type::RFront},
      {"R Back", Type::RBack},
      {"Clockwise", Type::Clockwise},
      {"Anti-clock wise", Type::AntiClockwise},
      {"Stop", Type::Stop},
      {"front", std::nullopt},
      {"Anticlockwise", std::nullopt},
      {"Anti-clockwise", std::nullopt},
      {"Front ", std::nullopt},
      {"", std::nullopt},
      {"LFront", std::nullopt},
  };
  for (const auto& [text, type] : cases) {
    EXPECT_EQ(parse_movement(text), type) << '"' << text << '"';
  }
  // Every published name is one the blocks understand.
  for (const auto& name : SlowMotionBlock::slow_names()) {
    EXPECT_TRUE(parse_movement(name)) << name;
  }
  EXPECT_EQ(SlowMotionBlock::move_names(), (std::vector<std::string>{"Front", "Back", "Left", "Right", "Up", "Down"}));
  EXPECT_EQ(SlowMotionBlock::slow_names().size(), 13u);
}

TEST(SlowMotion, CameraAxes) {
  expect_vec(SlowMotionBlock::forward_of({0, 0, 0}), {0, 0, 1});
  expect_vec(SlowMotionBlock::right_of({0, 0, 0}), {-1, 0, 0});
  // Turned a quarter about y, the camera looks along +x, and its right is +z.
  const float quarter = 90.0F * 0.017453292F;
  expect_vec(SlowMotionBlock::forward_of({0, quarter, 0}), {1, 0, 0});
  expect_vec(SlowMotionBlock::right_of({0, quarter, 0}), {0, 0, 1});
}

TEST(SlowMotion, OneSecondOfEachMovement) {
  struct Case {
    Type type;
    glm::vec3 translate;
    float rotate_y;
  };
  // Speed 0.1 over one second of engine frame time, unrotated camera.
  const Case cases[] = {
      {Type::Front, {0, 0, 0.1F}, 0},
      {Type::Back, {0, 0, -0.1F}, 0},
      {Type::Right, {-0.1F, 0, 0}, 0},
      {Type::Left, {0.1F, 0, 0}, 0},
      {Type::Up, {0, 0.1F, 0}, 0},
      {Type::Down, {0, -0.1F, 0}, 0},
      {Type::LFront, {0.1F, 0, 0.1F}, 0},
      {Type::LBack, {0.1F, 0, -0.1F}, 0},
      {Type::RFront, {-0.1F, 0, 0.1F}, 0},
      {Type::RBack, {-0.1F, 0, -0.1F}, 0},
      {Type::Clockwise, {0, 0, 0}, -0.005F},
      {Type::AntiClockwise, {0, 0, 0}, 0.005F},
      {Type::Stop, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cam_wid::movement_name(c.type));
    test_cam::TestClock clock;
    ostrel::test::FakeBackendScope backend{false};
    engine::Scene scene{{}};
    auto camera = test_cam::add_camera(scene, "cam");
    SlowMotionBlock block(camera);
    test_cam::TestClock::set_frame_ms(100.0);
    block.tick_slow(cam_wid::movement_name(c.type));
    for (int i = 1; i < 10; ++i) {
      block.tick_slow();
    }
    expect_vec(test_cam::transform_of(camera).translate, c.translate);
    EXPECT_NEAR(test_cam::transform_of(camera).rotate.y, c.rotate_y, 1e-6F);
  }
}

TEST(SlowMotion, ContinuousUntilStopAndUnknownTextsChangeNothing) {
  test_cam::TestClock clock;
  ostrel::test::FakeBackendScope backend{false};
  engine::Scene scene{{}};
  auto camera = test_cam::add_camera(scene, "cam");
  SlowMotionBlock block(camera);
  block.tick_slow("Up");
  block.tick_slow("Anticlockwise"); // not a movement: "Up" goes on
  EXPECT_EQ(block.move_type(), Type::Up);
  for (int i = 0; i < 100; ++i) {
    block.tick_slow();
  }
  const float moved = test_cam::transform_of(camera).translate.y;
  EXPECT_NEAR(moved, 102 * 0.01F, 1e-4F);
  block.tick_slow("Stop");
  block.tick_slow();
  EXPECT_FLOAT_EQ(test_cam::transform_of(camera).translate.y, moved);
}

// Runs the timed block for `frames` frames of 100 ms, with "move_" commands at the frames given.
float timed_distance(const std::vector<std::pair<int, std::string>>& commands, int frames) {
  test_cam::TestClock clock;
  ostrel::test::FakeBackendScope backend{false};
  engine::Scene scene{{}};
  auto camera = test_cam::add_camera(scene, "cam");
  SlowMotionBlock block(camera);
  block.set_speed(7.0F); // a timed move ignores the speed
  for (int f = 0; f < frames; ++f) {
    std::optional<std::string> command;
    for (const auto& [at, text] : commands) {
      if (at == f) {
        command = text;
      }
    }
    block.tick_timed(command);
    clock.advance_ms(100);
  }
  return glm::length(test_cam::transform_of(camera).translate);
}

TEST(SlowMotion, TimedMoveLastsItsOwnTimeAndIsNotExtended) {
  const float one = timed_distance({{0, "Front"}}, 40);
  // One scene unit per second for 1.5 s (give or take the frame that ends it).
  EXPECT_NEAR(one, 1.5F, 0.11F);
  // A second command during the move only changes its direction; the move ends at the same time.
  EXPECT_NEAR(timed_distance({{0, "Front"}, {10, "Front"}}, 40), one, 1e-5F);
  const float turned = timed_distance({{0, "Front"}, {10, "Left"}}, 40);
  EXPECT_NEAR(turned, std::sqrt(1.0F + 0.6F * 0.6F), 0.11F);
  // After the move is over, the next command starts a new one of its own length.
  EXPECT_NEAR(timed_distance({{0, "Front"}, {20, "Front"}}, 60), 2 * one, 1e-4F);
  // An unknown text starts nothing.
  EXPECT_FLOAT_EQ(timed_distance({{0, "front"}}, 20), 0.0F);
}

} // namespace
} // namespace ostrel::kelvo
