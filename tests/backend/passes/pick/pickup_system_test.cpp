/*
 * Checks which mesh a PickupSystem reports under a window point. Each round adds an instance, then
 * the meshes it places, then runs selection_pass, which draws the collected meshes into a target
 * of the camera's size and uses the list up; pick then answers from that image. An answer is the
 * mesh's position among those collected for the pass, counted from 0 across instances and both
 * kinds of mesh, or nullopt where nothing was drawn. Window points count y from the bottom.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "backend/passes/pickup_system.h"
#include "pick_scene.h"

namespace pick_test {
namespace {

using Answer = std::optional<std::uint32_t>;

class PickTest : public test_support::GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    picks = std::make_unique<PickupSystem>(*device, nullptr);
  }
  void TearDown() override {
    picks.reset();
    GpuTest::TearDown();
  }

  static Camera camera() {
    Camera c;
    c.front_vector = {0.0f, 0.0f, -1.0f};
    // The selection target takes this size; the byte and scaling tests rely on 500 by 500.
    c.dimension = {500, 500};
    return c;
  }

  // The flag decides which kind of mesh command is collected, not how meshes are counted.
  void add(const std::shared_ptr<Mesh>& mesh, bool dynamic = false) {
    picks->add_mesh(std::make_shared<MeshWrapper>(MeshWrapper{mesh, dynamic}));
  }
  std::shared_ptr<Mesh> full_cover(float z = -5.0f) { return rect_mesh(*ctx, -kFar, -kFar, kFar, kFar, z); }
  // Far to the right of any view.
  std::shared_ptr<Mesh> off_screen() { return rect_mesh(*ctx, 2 * kFar, -1, 3 * kFar, 1, -5); }
  // Lower-left, lower-right, upper-left, upper-right of the image, in that order.
  void add_quadrants() {
    add(rect_mesh(*ctx, -kFar, -kFar, 0, 0, -5));
    add(rect_mesh(*ctx, 0, -kFar, kFar, 0, -5));
    add(rect_mesh(*ctx, -kFar, 0, 0, kFar, -5));
    add(rect_mesh(*ctx, 0, 0, kFar, kFar, -5));
  }
  // The window is twice the target's size, so two window units fall on one target pixel; (250,
  // 250) is the middle of the lower left quarter.
  Answer pick_square(double x, double y) { return picks->pick(x, y, {1000, 1000}); }

  std::unique_ptr<PickupSystem> picks;
};

TEST_F(PickTest, MeshIdsRoundTripThroughTheTargetBytes) {
  struct Case {
    std::uint32_t position;
    std::array<unsigned char, 4> rgba;
  };
  // A pixel holds (position + 1) * 50 with the highest byte first: position 0 gives 50, position 2
  // gives 150, and position 5 gives 300 = 1 * 256 + 44, which carries into the third byte.
  const Case cases[] = {{0, {0, 0, 0, 50}}, {2, {0, 0, 0, 150}}, {5, {0, 0, 1, 44}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    picks->add_instance(Instance{});
    for (std::uint32_t i = 0; i < c.position; ++i) {
      // Meshes out of view still take up a number. Alternating the flag shows that both kinds
      // share one count.
      add(off_screen(), i % 2 == 1);
    }
    add(full_cover());
    picks->selection_pass(camera());
    EXPECT_EQ(picks->pick(250, 250, {500, 500}), Answer(c.position));

    const auto image = test_support::read_level0(*ctx, *picks->impl().colour_target());
    ASSERT_EQ(image->meta.size, utils::ImgSize(500, 500));
    // Wrong pixels are counted and checked once, as a check on each could report 250000 failures.
    std::uint64_t wrong = 0;
    for (std::uint64_t y = 0; y < 500; ++y) {
      for (std::uint64_t x = 0; x < 500; ++x) {
        const unsigned char* p = test_support::pixel_at(*image, x, y);
        wrong += std::array<unsigned char, 4>{p[0], p[1], p[2], p[3]} != c.rgba;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(PickTest, WindowPointsScaleOntoTheTargetWithRowsFromTheBottom) {
  picks->add_instance(Instance{});
  add_quadrants();
  picks->selection_pass(camera());

  struct Case {
    utils::ImgSize window;
    double x, y;
    // Numbered in the order add_quadrants() adds them: 0 lower left, 1 lower right, 2 upper left,
    // 3 upper right.
    std::uint32_t quadrant;
  };
  // Target columns 0..249 and rows 250..499 are the lower left quadrant.
  const Case cases[] = {
      {{1000, 1000}, 500, 250, 1},                               // column 250, row 375
      {{1000, 1000}, 499, 250, 0},                               // column 249
      {{1000, 1000}, 500, 500, 1},                               // row 250
      {{1000, 1000}, 500, 502, 3},                               // row 249
      {{1000, 1000}, 499, 502, 2}, {{2000, 1000}, 1000, 250, 1}, // column 250
      {{2000, 1000}, 998, 250, 0},                               // column 249
      {{1000, 400}, 500, 199, 1},                                // row 251
      {{1000, 400}, 500, 201, 3},                                // row 248
  };
  // The columns and rows noted above come from x * 500 / width and 500 - y * 500 / height, cut to
  // whole numbers last. For y = 199 of 400 that is 500 - 248.75 = 251.25, so row 251.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height << " at " << c.x << ", " << c.y);
    EXPECT_EQ(picks->pick(c.x, c.y, c.window), Answer(c.quadrant));
  }
}

TEST_F(PickTest, PointsOnOrOutsideTheWindowEdgeGiveNothing) {
  picks->add_instance(Instance{});
  add(full_cover());
  picks->selection_pass(camera());

  // Neither the target's size nor its shape, so the limits must be tested against the window. x =
  // 640 would map to column 500, one past the last; x = 0 would map to a real column and is
  // refused all the same.
  const utils::ImgSize window{640, 480};
  struct Case {
    double x, y;
    Answer answer;
  };
  const Case cases[] = {
      {0, 10, std::nullopt},  {10, 0, std::nullopt},     {640, 10, std::nullopt}, {10, 480, std::nullopt},
      {-3, 10, std::nullopt}, {10, -3, std::nullopt},    {700, 10, std::nullopt}, {10, 500, std::nullopt},
      {0.5, 0.5, Answer(0)},  {639.5, 479.5, Answer(0)}, {639.5, 0.5, Answer(0)}, {0.5, 479.5, Answer(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(picks->pick(c.x, c.y, window), c.answer);
  }
}

TEST_F(PickTest, OverlapKeepsTheNearerMeshAndTiesKeepTheFirst) {
  struct Case {
    float first_z, second_z;
    std::uint32_t answer;
  };
  // The camera looks down -z, so -4 is nearer than -6. At equal depth the later mesh must not
  // replace the earlier one, whose number is 0.
  const Case cases[] = {{-6, -4, 1}, {-4, -6, 0}, {-5, -5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first_z << " then " << c.second_z);
    picks->add_instance(Instance{});
    add(full_cover(c.first_z));
    add(full_cover(c.second_z));
    picks->selection_pass(camera());
    EXPECT_EQ(pick_square(500, 500), Answer(c.answer));
  }
}

TEST_F(PickTest, EmptySpotsAndEmptyListsGiveNothing) {
  picks->add_instance(Instance{});
  add(rect_mesh(*ctx, -kFar, -kFar, 0, 0, -5)); // lower left only
  picks->selection_pass(camera());
  EXPECT_EQ(pick_square(250, 250), Answer(0));
  EXPECT_EQ(pick_square(750, 750), std::nullopt);
  EXPECT_EQ(pick_square(750, 250), std::nullopt);

  // Nothing was added since the last pass, so this one draws an empty list and must wipe the mesh
  // that answered at (250, 250) before.
  picks->selection_pass(camera());
  for (const auto& [x, y] : std::vector<std::array<double, 2>>{{250, 250}, {750, 750}, {1, 999}}) {
    EXPECT_EQ(pick_square(x, y), std::nullopt);
  }
}

TEST_F(PickTest, InstancesPlaceTheMeshesThatFollowThem) {
  // One mesh object is added twice below; the number belongs to the place in the list, not to the
  // mesh.
  const auto unit = rect_mesh(*ctx, 0, 0, 1, 1, 0);
  const glm::vec3 scale(kFar, kFar, 1.0f);
  // Half a turn about z takes the unit square to the lower left.
  picks->add_instance(Instance{{0, 0, -5}, scale, glm::angleAxis(glm::pi<float>(), glm::vec3(0, 0, 1))});
  add(unit);
  picks->add_instance(Instance{{0, 0, -5}, scale, glm::quat(1, 0, 0, 0)});
  add(unit);
  picks->selection_pass(camera());

  EXPECT_EQ(pick_square(250, 250), Answer(0));
  EXPECT_EQ(pick_square(750, 750), Answer(1));
  EXPECT_EQ(pick_square(750, 250), std::nullopt);
  EXPECT_EQ(pick_square(250, 750), std::nullopt);
}

// The pick image uses the picture's own projection and depth range: at every field of view a
// small mesh near a corner is picked where the picture shows it, and a mesh nearer than twice the
// near plane is picked too.
TEST_F(PickTest, PicksLandWhereThePictureShowsThemAtEveryFieldOfView) {
  for (const double fovy : {30.0, 45.0, 90.0}) {
    SCOPED_TRACE(fovy);
    Camera c = camera();
    c.fovy = fovy;
    c.near_plane = 1.0;
    c.far_plane = 200.0;
    // Tangent of half the view angle, given in degrees. The target is square, so the picture
    // reaches t times the depth both sideways and upwards.
    const auto t = static_cast<float>(std::tan(fovy * 0.5 * 3.14159265358979 / 180.0));
    // At depth 5 the picture spans +-5t; the mesh sits at x 0.8, y -0.6 of that.
    const float x = 0.8f * 5.0f * t, y = -0.6f * 5.0f * t, h = 0.05f * 5.0f * t;
    picks->add_instance(Instance{});
    add(rect_mesh(*ctx, x - h, y - h, x + h, y + h, -5.0f));
    // At depth 1.5 this lies between the near plane at 1 and twice that. Even at 30 degrees it
    // covers only about 375 to 625 of the window, so it stays clear of the corner mesh.
    add(rect_mesh(*ctx, -0.1f, -0.1f, 0.1f, 0.1f, -1.5f));
    picks->selection_pass(c);
    // 0.8 of the half width is (1 + 0.8) / 2 * 1000 = 900, and -0.6 of the half height is 200. The
    // mesh extends 25 window units each way, so a slightly different projection would miss it.
    EXPECT_EQ(pick_square(900, 200), Answer(0));
    // The same point mirrored in y, which would hit if the rows were upside down.
    EXPECT_EQ(pick_square(900, 800), std::nullopt);
    EXPECT_EQ(pick_square(500, 500), Answer(1));
  }
}

TEST_F(PickTest, CommandsAreCollectedOnlyWhileEnabledAndUsedOnce) {
  const std::vector<std::uint32_t> none;
  const std::vector<std::uint32_t> collected = {instance_command, mesh_command, flagged_mesh_command};
  // A reference to the live list, so each comparison below sees what it holds at that moment.
  const auto& kinds = picks->impl().commands()->kinds();

  // What is added while disabled is dropped rather than kept for later: after enabling, the list
  // starts with the new instance.
  picks->set_enabled(false);
  picks->add_instance(Instance{});
  add(full_cover());
  EXPECT_EQ(kinds, none);

  picks->set_enabled(true);
  picks->add_instance(Instance{});
  add(full_cover());
  add(full_cover(), true);
  EXPECT_EQ(kinds, collected);

  picks->selection_pass(camera());
  EXPECT_EQ(kinds, none);
  // Both covers lie at the same depth, so the first wins. Its number is 0 because the mesh added
  // while disabled was not counted.
  EXPECT_EQ(pick_square(500, 500), Answer(0));
}

// The answer must come from the pass just submitted, never from the previous
// cycle's image or a merely cleared one.
TEST_F(PickTest, PickRightAfterTheSelectionPassSeesThatPass) {
  // No two neighbours are equal, so an answer left over from the previous round can't pass by
  // chance.
  const std::uint32_t positions[] = {0, 2, 5, 1, 3, 0, 4};
  for (const std::uint32_t position : positions) {
    SCOPED_TRACE(position);
    picks->add_instance(Instance{});
    for (std::uint32_t i = 0; i < position; ++i) {
      add(off_screen());
    }
    add(full_cover());
    picks->selection_pass(camera());
    EXPECT_EQ(pick_square(500, 500), Answer(position));
  }
  picks->selection_pass(camera());
  EXPECT_EQ(pick_square(500, 500), std::nullopt);
}

} // namespace
} // namespace pick_test
