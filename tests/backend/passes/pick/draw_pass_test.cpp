/*
 * Draws small scenes through draw::DrawPass and compares single pixels of the colour target read
 * back afterwards. A test sets the targets, may change clear values and blending, then hands over
 * a camera with a queue of transforms, materials and meshes, submits, and asks for the output. A
 * transform or material applies to the meshes queued after it. The rectangles reach far beyond the
 * view, so the picture is divided only along its middle lines and the sample points stay clear of
 * those. The last test runs CmdData alone with recording handlers and needs no device.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <glm/gtc/quaternion.hpp>

#include "backend/device/excpt.h"
#include "backend/passes/draw_pass.h"
#include "pick_scene.h"

namespace pick_test {
namespace {

using Rgba = std::array<int, 4>;
using Targets = std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>>;

// Alpha is 0 too, so a cleared pixel can't be mistaken for one drawn in opaque black.
constexpr Rgba kCleared{0, 0, 0, 0};

class DrawPassTest : public test_support::GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    // The pass is built on the base fixture's device, so the base set-up runs first and TearDown
    // destroys the pass before the base tears down.
    pass = std::make_unique<draw::DrawPass>(*device);
  }
  void TearDown() override {
    pass.reset();
    GpuTest::TearDown();
  }

  // The size must match that of the targets in use; the tests pass the same number to both.
  static draw::Camera3D camera(std::uint32_t size) {
    draw::Camera3D c;
    c.front_vector = {0.0f, 0.0f, -1.0f};
    c.width = size;
    c.height = size;
    return c;
  }
  Targets targets(std::uint32_t size) {
    return {
        ctx->create_texture("colour", test_support::texture_desc(size, size), false),
        ctx->create_texture("depth", test_support::texture_desc(size, size, utils::pixel::depth24_stencil8), false)};
  }
  void fill(const std::shared_ptr<Texture>& texture, const Rgba& rgba) {
    utils::Image image(texture->views.at(0).meta.size, utils::pixel::rgba8);
    for (std::size_t i = 0; i < image.data.size(); ++i) {
      // Bytes are tightly packed in rgba order, so i % 4 is the channel: byte 6 is the blue of the
      // second pixel.
      image.data[i] = static_cast<unsigned char>(rgba[i % 4]);
    }
    ctx->update_texture(texture, image);
  }
  // add_pass, submit, output; the colour target read back.
  std::unique_ptr<utils::Image> draw(std::uint32_t size, std::shared_ptr<CmdData> commands) {
    pass->add_pass(camera(size), std::move(commands));
    pass->submit();
    return test_support::read_level0(*ctx, *pass->output().first);
  }
  static Rgba at(const utils::Image& image, std::uint64_t x, std::uint64_t y) {
    const unsigned char* p = test_support::pixel_at(image, x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  // One step of tolerance, because half alpha is 127.5 in bytes and may come out as 127 or 128.
  static void expect_near(const Rgba& actual, const Rgba& expected) {
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_LE(std::abs(actual[i] - expected[i]), 1) << "channel " << i;
    }
  }
  std::unique_ptr<draw::DrawPass> pass;
};

std::shared_ptr<CmdData> queue(std::initializer_list<CmdData::Command> commands) {
  auto data = std::make_shared<CmdData>();
  data->commands.assign(commands);
  return data;
}

// Position, scale, rotation. The scale is 1 and the quaternion, written w first, is the identity,
// so a mesh keeps its own coordinates apart from z.
SRT at_depth(float z) { return SRT{{0, 0, z}, {1, 1, 1}, {1, 0, 0, 0}}; }
draw_cmds::Material colour(float r, float g, float b, float a) { return draw_cmds::Material{{r, g, b, a}}; }

TEST_F(DrawPassTest, DefaultsClearAndDrawOpaqueWithADepthTest) {
  const auto [colour_target, depth_target] = targets(64);
  pass->set_targets({colour_target, depth_target});
  // A colour that is neither the clear value nor drawn by the scene, so a skipped clear would show
  // up as 9s.
  fill(colour_target, {9, 9, 9, 9});
  // The near left half first: the far red square must lose there to the
  // depth test, and elsewhere be written as it is, half alpha included.
  const auto image =
      draw(64, queue({at_depth(0), colour(0, 1, 0, 1), draw_cmds::Mesh{rect_mesh(*ctx, -kFar, -kFar, 0, kFar, -4)},
                      colour(1, 0, 0, 0.5f), draw_cmds::Mesh{rect_mesh(*ctx, -kFar, -kFar, kFar, kFar, -6)}}));
  // Green at -4 is nearer than red at -6, so the red drawn later fails the depth test here.
  EXPECT_EQ(at(*image, 10, 32), (Rgba{0, 255, 0, 255}));
  expect_near(at(*image, 50, 32), {255, 0, 0, 128});

  fill(colour_target, {9, 9, 9, 9});
  // An empty queue must still clear: neither the 9s nor the previous picture may remain.
  const auto cleared = draw(64, queue({}));
  EXPECT_EQ(at(*cleared, 10, 32), kCleared);
  EXPECT_EQ(at(*cleared, 50, 5), kCleared);
}

TEST_F(DrawPassTest, TransformsPlaceTheMeshesThatFollowThem) {
  pass->set_targets(targets(64));
  const auto unit = rect_mesh(*ctx, 0, 0, 1, 1, 0);
  const glm::vec3 scale(kFar, kFar, 1.0f);
  // Half a turn about z takes the unit square to the lower left.
  const auto image = draw(64, queue({SRT{{0, 0, -5}, scale, glm::angleAxis(glm::pi<float>(), glm::vec3(0, 0, 1))},
                                     colour(1, 0, 0, 1), draw_cmds::Mesh{unit}, SRT{{0, 0, -5}, scale, {1, 0, 0, 0}},
                                     colour(0, 0, 1, 1), draw_cmds::Mesh{unit}}));
  // Image rows count from the top, so y = 54 of 64 lies in the lower half. The turn maps (x, y) to
  // (-x, -y), moving the square from 0..100 to -100..0 on both axes.
  EXPECT_EQ(at(*image, 10, 54), (Rgba{255, 0, 0, 255})); // lower left
  EXPECT_EQ(at(*image, 54, 10), (Rgba{0, 0, 255, 255})); // upper right
  EXPECT_EQ(at(*image, 10, 10), kCleared);
  EXPECT_EQ(at(*image, 54, 54), kCleared);
}

// The selection outline: no clears, alpha blending, no depth test, over
// what an earlier pass left in the targets.
TEST_F(DrawPassTest, OwnClearsAndBlendingDrawOverThePreviousImage) {
  pass->set_targets(targets(64));
  // Drawn with the default state, this leaves opaque blue in the colour target and the depth of z
  // = -4 in the depth target.
  draw(64, queue({at_depth(0), colour(0, 0, 1, 1), draw_cmds::Mesh{rect_mesh(*ctx, -kFar, -kFar, kFar, kFar, -4)}}));

  // With the clears off the old depth stays as well. The next rectangle lies at -6, behind the
  // blue one, so it shows only if the depth test is off too.
  pass->set_clear_values({0, 0, 0, 0}, false, 1.0, false, 0, false);
  pass->set_blend_state(BlendDepthState{1, 6, 7, 6, 7, 4, 0});
  const auto image = draw(
      64, queue({at_depth(0), colour(1, 0, 0, 0.5f), draw_cmds::Mesh{rect_mesh(*ctx, -kFar, -kFar, 0, kFar, -6)}}));
  // Half of each layer: red and blue are 0.5 * 255, about 128. Alpha is blended by the same
  // weights: 0.5 * 0.5 + 1 * 0.5 = 0.75, which is 191.
  expect_near(at(*image, 10, 32), {128, 0, 128, 191});
  EXPECT_EQ(at(*image, 50, 32), (Rgba{0, 0, 255, 255}));
}

TEST_F(DrawPassTest, NewTargetSizesGetAPipelineOfTheirSize) {
  // Builds a new queue on each call, because draw() hands its queue over to the pass.
  const auto full = [this] {
    return queue({at_depth(0), colour(1, 1, 1, 1), draw_cmds::Mesh{rect_mesh(*ctx, -kFar, -kFar, kFar, kFar, -5)}});
  };
  // The same size twice, then larger, then smaller, all on one pass object.
  for (const std::uint32_t size : {64u, 64u, 128u, 32u}) {
    SCOPED_TRACE(size);
    pass->set_targets(targets(size));
    const auto image = draw(size, full());
    EXPECT_EQ(at(*image, 0, 0), (Rgba{255, 255, 255, 255}));
    // The far corner would stay cleared if the 128 target were still drawn with the viewport of
    // the 64 one.
    EXPECT_EQ(at(*image, size - 1, size - 1), (Rgba{255, 255, 255, 255}));
  }
}

TEST_F(DrawPassTest, MisuseIsRefusedOrLeftUndone) {
  // No pipeline yet: nothing is recorded and the commands stay with the caller.
  auto commands = queue({at_depth(0), colour(1, 1, 1, 1)});
  // std::move is only a cast, so the pointer survives when add_pass returns without taking it. The
  // two checks below depend on that.
  pass->add_pass(camera(64), std::move(commands));
  ASSERT_TRUE(commands);
  EXPECT_EQ(commands->commands.size(), 2u);
  pass->submit();
  // With nothing recorded, submit() does nothing and output() answers with two null pointers
  // instead of throwing.
  EXPECT_EQ(pass->output(), Targets{});

  auto viewless = std::make_shared<Texture>(0, "viewless");
  try {
    pass->set_targets({viewless, nullptr});
    FAIL() << "a colour target without views was taken";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }

  pass->set_targets(targets(64));
  // Even an empty queue counts as a recorded pass, so from here on output() has something to wait
  // for.
  pass->add_pass(camera(64), queue({}));
  try {
    pass->output();
    FAIL() << "an unsubmitted pass was waited for";
  } catch (const excpt::InvalidFlowError& e) {
    EXPECT_STREQ(e.what(), "Render Pass Not Submitted");
  }
  // The refused wait above must not spoil the pass: it can still be submitted. The second submit
  // has nothing new to send and must leave the output available.
  pass->submit();
  pass->submit();
  EXPECT_TRUE(pass->output().first);
}

TEST(CmdDataTest, FlushHandsOverInOrderAndAlwaysEmptiesTheQueue) {
  CmdData data;
  std::string seen;
  data.transform_handler = [&seen](SRT&& srt) { seen += "t" + std::to_string(static_cast<int>(srt.position.z)); };
  data.material_handler = [&seen](draw_cmds::Material&& m) {
    seen += "c" + std::to_string(static_cast<int>(m.colour.r));
  };
  data.mesh_handler = [&seen](draw_cmds::Mesh&& mesh) { seen += mesh.mesh ? "m" : "0"; };
  // The default Mesh command holds a null mesh, which its handler records as "0".
  data.commands = {at_depth(3), colour(1, 0, 0, 1), draw_cmds::Mesh{}, colour(2, 0, 0, 1), at_depth(4)};
  data.flush();
  // Reads as t3, c1, 0, c2, t4: one entry for each command, in queue order.
  EXPECT_EQ(seen, "t3c10c2t4");
  EXPECT_TRUE(data.commands.empty());

  // An emptied std::function throws when called, so flush() stops at the second command. The
  // transform behind it is never handled, yet must be gone from the queue as well.
  data.mesh_handler = nullptr;
  data.commands = {at_depth(5), draw_cmds::Mesh{}, at_depth(6)};
  EXPECT_THROW(data.flush(), std::bad_function_call);
  EXPECT_TRUE(data.commands.empty());
}

} // namespace
} // namespace pick_test
