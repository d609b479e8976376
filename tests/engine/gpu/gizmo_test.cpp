// The move gizmo on lavapipe: hovering highlights an axis (and keeps it while the mouse stays on the
// white highlight), and a press and horizontal drag moves, rotates or scales along that axis.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>

#include <glm/glm.hpp>

#include "engine/axis_gizmo.h"
#include "engine/translation_component.h"
#include "support/gpu_test.h"
#include "tests/engine/test_support.h"

namespace engine_gpu_test {
namespace {

using namespace ostrel;
using engine::AxisGizmo;
using engine::GizmoAxes;

constexpr std::uint32_t kSize = AxisGizmo::texture_size;
constexpr GizmoAxes kX{true, false, false};
constexpr GizmoAxes kY{false, true, false};
constexpr GizmoAxes kZ{false, false, true};
constexpr std::array<unsigned char, 4> kWhite{255, 255, 255, 255};

// The colour each axis is drawn in.
std::array<unsigned char, 4> colour_of(const GizmoAxes& axis) {
  if (axis.x) {
    return {0, 255, 0, 255};
  }
  return axis.y ? std::array<unsigned char, 4>{255, 0, 0, 255} : std::array<unsigned char, 4>{0, 0, 255, 255};
}

// A gizmo over an object at the origin, seen at an angle so that all three handles show, in an
// image the size of the gizmo's texture (mouse points are texture points).
class GizmoTest : public test_support::GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    gizmo.emplace(*device);
    gizmo->callbacks = {[this] { return mouse; }, [this] { return held; }, {}};
    camera.dimension = {kSize, kSize};
    camera.position = {6.0f, 5.0f, 8.0f};
    camera.front_vector = glm::normalize(-camera.position);
  }
  void TearDown() override {
    gizmo.reset();
    GpuTest::TearDown();
  }

  void frame() { gizmo->draw(camera, {kSize, kSize}, transform); }

  std::array<unsigned char, 4> pixel(std::uint32_t x, std::uint32_t y) {
    const auto image = test_support::read_level0(*ctx, *gizmo->output().first);
    const unsigned char* p = test_support::pixel_at(*image, x, y);
    return {p[0], p[1], p[2], p[3]};
  }

  // The pixel of `colour` farthest from the gizmo's centre (the end of that handle) in the last
  // image.
  std::optional<std::array<unsigned, 2>> far_end_of(const std::array<unsigned char, 4>& colour) {
    const auto image = test_support::read_level0(*ctx, *gizmo->output().first);
    std::optional<std::array<unsigned, 2>> found;
    double farthest = -1.0;
    for (std::uint32_t y = 0; y < kSize; ++y) {
      for (std::uint32_t x = 0; x < kSize; ++x) {
        const unsigned char* p = test_support::pixel_at(*image, x, y);
        const double d = std::hypot(x - kSize / 2.0, y - kSize / 2.0);
        if (std::equal(colour.begin(), colour.end(), p) && d > farthest) {
          farthest = d;
          found = std::array<unsigned, 2>{x, y};
        }
      }
    }
    return found;
  }

  // Draws the current mode's handles with the mouse away, then puts the mouse on `axis`'s end.
  void hover(const GizmoAxes& axis) {
    mouse = {1, 1};
    frame();
    const auto end = far_end_of(colour_of(axis));
    ASSERT_TRUE(end) << "the handle is drawn";
    mouse = *end;
    frame();
  }

  std::optional<AxisGizmo> gizmo;
  backend::Camera camera;
  engine::TranslationComponent transform;
  std::array<unsigned, 2> mouse{1, 1};
  bool held = false;
};

TEST_F(GizmoTest, HoverHighlightsTheAxisAndKeepsItOnItsWhiteHull) {
  for (const std::int32_t mode : {AxisGizmo::translate_mode, AxisGizmo::scale_mode, AxisGizmo::rotate_mode}) {
    gizmo->mode = mode;
    for (const GizmoAxes& axis : {kX, kY, kZ}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", axis " << axis.x << axis.y << axis.z);
      hover(axis);
      EXPECT_EQ(gizmo->highlighted(), axis);
      EXPECT_EQ(pixel(mouse[0], mouse[1]), kWhite) << "the highlight covers the handle";
      frame();
      EXPECT_EQ(gizmo->highlighted(), axis) << "read back white, the axis stays";
      mouse = {1, 1};
      held = true;
      frame();
      EXPECT_EQ(gizmo->highlighted(), GizmoAxes{});
      EXPECT_FALSE(gizmo->dragging()) << "a press over empty space does nothing";
      held = false;
    }
  }
}

// The mouse at rest over a gizmo drawn the same again is not read back: a read-back waits for every frame
// queued. The texture is blanked behind the gizmo's back, so only a read finds no axis there.
TEST_F(GizmoTest, MouseAtRestOverTheSameDrawingIsNotReadBackAgain) {
  const auto blank_texture = [this] {
    const auto texture = gizmo->output().first;
    utils::Image blank;
    blank.meta = texture->views.at(0).meta;
    blank.data.assign(blank.meta.size.width * blank.meta.size.height * 4, 0);
    ctx->update_texture(texture, blank);
  };
  hover(kX);
  frame(); // drawn highlighted again: the same drawing as the one it read
  ASSERT_EQ(gizmo->highlighted(), kX);
  blank_texture();
  EXPECT_EQ(gizmo->hit_test({kSize, kSize}), kX) << "same point, same drawing: the last answer";
  mouse[0] += 1;
  EXPECT_EQ(gizmo->hit_test({kSize, kSize}), GizmoAxes{}) << "the mouse moved: read again";
  mouse[0] -= 1;
  hover(kX);
  transform.translate.x += 0.01f;
  frame(); // drawn from another place
  blank_texture();
  EXPECT_EQ(gizmo->hit_test({kSize, kSize}), GizmoAxes{}) << "another drawing: read again";
}

TEST_F(GizmoTest, DraggingTenPixelsRightMovesRotatesOrScalesByOneStep) {
  struct Case {
    std::int32_t mode;
    GizmoAxes axis;
    int index;
  };
  const Case cases[] = {
      {AxisGizmo::translate_mode, kX, 0}, {AxisGizmo::translate_mode, kY, 1}, {AxisGizmo::translate_mode, kZ, 2},
      {AxisGizmo::rotate_mode, kX, 0},    {AxisGizmo::rotate_mode, kY, 1},    {AxisGizmo::rotate_mode, kZ, 2},
      {AxisGizmo::scale_mode, kX, 0},     {AxisGizmo::scale_mode, kY, 1},     {AxisGizmo::scale_mode, kZ, 2},
  };
  test::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", axis " << c.index);
    transform.translate = glm::vec3(0.0f);
    transform.rotate = glm::vec3(0.0f);
    transform.scale = glm::vec3(1.0f);
    gizmo->mode = c.mode;
    hover(c.axis);
    // Pressed on the white highlight: the drag must take the highlighted axis.
    held = true;
    frame();
    ASSERT_TRUE(gizmo->dragging());
    const std::array<unsigned, 2> grab = mouse;
    mouse = {grab[0] + 10, grab[1] + 7};
    frame();

    glm::vec3 expected_translation(0.0f);
    glm::vec3 expected_rotation(0.0f);
    glm::vec3 expected_scale(1.0f);
    if (c.mode == AxisGizmo::translate_mode) {
      expected_translation[c.index] = 1.0f;
    } else if (c.mode == AxisGizmo::rotate_mode) {
      expected_rotation[c.index] = glm::radians(10.0f);
    } else {
      expected_scale[c.index] = 2.0f;
    }
    const auto world = transform.world_srt();
    ASSERT_TRUE(world);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(world->translation[i], expected_translation[i], 1e-4f) << i;
      EXPECT_NEAR(world->rotation[i], expected_rotation[i], 1e-4f) << i;
      EXPECT_NEAR(transform.scale[i], expected_scale[i], 1e-4f) << i;
    }

    mouse = grab;
    frame();
    const auto back = transform.world_srt();
    ASSERT_TRUE(back);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(back->translation[i], 0.0f, 1e-4f) << i;
      EXPECT_NEAR(back->rotation[i], 0.0f, 1e-4f) << i;
      EXPECT_NEAR(transform.scale[i], 1.0f, 1e-4f) << i;
    }

    const long released = log.count("Axis No Select");
    held = false;
    frame();
    EXPECT_FALSE(gizmo->dragging());
    EXPECT_EQ(log.count("Axis No Select"), released + 1);
  }
}

} // namespace
} // namespace engine_gpu_test
