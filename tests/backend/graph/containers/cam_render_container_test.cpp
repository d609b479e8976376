/*
 * Checks how light records become the data and passes of one camera's rendering. The LightPacking
 * tests need no device: they run pack_lights and world_direction on plain records and compare the
 * numbers. The CamRenderContainerTest tests hand a camera and lights to a CamRenderContainer,
 * build its passes and count what came out. Camera and light records stay owned by the test and
 * are changed, added or freed between builds, so each test declares them before the container that
 * refers to them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "backend/graph/cam_render_container.h"
#include "backend/passes/command_list.h"
#include "containers_fixture.h"

namespace containers_test {
namespace {

// The identity rotation (w first) leaves a light's direction as it is, so tests can compare it
// directly. Type 0 ends up in the directional pack, 1 in the point pack and 2 in the spot pack;
// other numbers land in none.
Light light_of(std::int32_t type, bool on = true, bool shadow = false, std::uint32_t id = 1) {
  Light light;
  light.type = type;
  light.light_on = on;
  light.shadow_enabled = shadow;
  light.id = id;
  light.rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return light;
}

// Makes one reference per record in the vector's order, which is what lets a test compare the
// order inside a pack with the order of the records.
LightPacks pack(std::vector<Light>& records) {
  std::vector<SyncRef<Light>> refs;
  for (auto& record : records) {
    refs.emplace_back(record);
  }
  return pack_lights(refs);
}

// Expected pack sizes come in the order directional, spot, point, which is not the order of the
// type numbers. The case "mixed" has types 2, 0 (off), 0, 2 and 4, which gives 1, 2 and 0.
struct SortCase {
  std::string name;
  std::vector<Light> lights;
  std::size_t dir;
  std::size_t spot;
  std::size_t point;
};

TEST(LightPacking, SortsSwitchedOnLightsByType) {
  const std::vector<SortCase> cases = {
      {"none", {}, 0, 0, 0},
      {"all off", {light_of(0, false), light_of(1, false), light_of(2, false)}, 0, 0, 0},
      {"one of each", {light_of(0), light_of(1), light_of(2)}, 1, 1, 1},
      {"unknown types", {light_of(3), light_of(-1), light_of(7)}, 0, 0, 0},
      {"mixed", {light_of(2), light_of(0, false), light_of(0), light_of(2), light_of(4)}, 1, 2, 0},
  };
  // Copied on purpose: the table is const, while pack() needs records it may refer to as
  // non-const.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    const LightPacks packs = pack(c.lights);
    EXPECT_EQ(packs.directional.size(), c.dir);
    EXPECT_EQ(packs.spot.size(), c.spot);
    EXPECT_EQ(packs.point.size(), c.point);
  }
}

TEST(LightPacking, KeepsLightOrderWithinAType) {
  std::vector<Light> lights = {light_of(2), light_of(2), light_of(2)};
  for (int i = 0; i < 3; ++i) {
    // Intensities 1, 2 and 3 serve as marks that tell the otherwise equal spot lights apart.
    lights[static_cast<std::size_t>(i)].intensity = static_cast<float>(i + 1);
  }
  const LightPacks packs = pack(lights);
  ASSERT_EQ(packs.spot.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(packs.spot[static_cast<std::size_t>(i)].light.intensity, static_cast<float>(i + 1));
  }
}

TEST(LightPacking, FillsEveryPackFromTheRecord) {
  Light base = light_of(0, true, true);
  base.color = {0.25f, 0.5f, 0.75f};
  base.intensity = 3.0f;
  base.position = {1.0f, 2.0f, 3.0f};
  base.direction = {0.0f, -1.0f, 0.0f};
  base.constant_factor = 0.3f;
  base.linear_factor = 0.2f;
  base.quadratic_factor = 0.1f;
  base.cutoff = 30.0f;
  base.outer_cutoff = 45.0f;
  // Three copies of one record differ only in type, and the spot light also in its shadow flag. A
  // value that one pack drops or swaps therefore shows up against the same expected numbers.
  std::vector<Light> lights = {base, base, base};
  lights[1].type = 2;
  lights[1].shadow_enabled = false;
  lights[2].type = 1;
  const LightPacks packs = pack(lights);
  ASSERT_EQ(packs.directional.size(), 1u);
  ASSERT_EQ(packs.spot.size(), 1u);
  ASSERT_EQ(packs.point.size(), 1u);

  const glm::vec4 position{1.0f, 2.0f, 3.0f, 1.0f};
  // Directions are widened with a fourth component of 1, just like positions and colours, so a 0
  // here would fail.
  const glm::vec4 direction{0.0f, -1.0f, 0.0f, 1.0f};
  const glm::vec4 colour{0.25f, 0.5f, 0.75f, 1.0f};

  const auto& dir = packs.directional[0];
  EXPECT_EQ(dir.light.position, position);
  EXPECT_EQ(dir.light.direction, direction);
  EXPECT_EQ(dir.light.colour, colour);
  EXPECT_EQ(dir.light.intensity, 3.0f);
  EXPECT_EQ(dir.meta.shadow_quality, 1);
  EXPECT_TRUE(dir.meta.shadow_enabled);
  EXPECT_EQ(dir.meta.depth_range, 1);

  const auto& spot = packs.spot[0];
  EXPECT_EQ(spot.light.position, position);
  EXPECT_EQ(spot.light.direction, direction);
  EXPECT_EQ(spot.light.colour, colour);
  EXPECT_EQ(spot.light.intensity, 3.0f);
  // The record holds full cone angles in degrees and the pack the cosine of half of them: 30 gives
  // cos 15° = 0.9659258, and 45 gives cos 22.5° = 0.9238795.
  EXPECT_NEAR(spot.light.cos_cutoff, 0.9659258f, 1e-6f);
  EXPECT_NEAR(spot.light.cos_outer_cutoff, 0.9238795f, 1e-6f);
  EXPECT_EQ(spot.light.constant_factor, 0.3f);
  EXPECT_EQ(spot.light.linear_factor, 0.2f);
  EXPECT_EQ(spot.light.quadratic_factor, 0.1f);
  EXPECT_EQ(spot.meta.shadow_quality, 1);
  EXPECT_FALSE(spot.meta.shadow_enabled);
  EXPECT_EQ(spot.meta.depth_range, 1);

  const auto& point = packs.point[0];
  EXPECT_EQ(point.light.position, position);
  EXPECT_EQ(point.light.direction, direction);
  EXPECT_EQ(point.light.colour, colour);
  EXPECT_EQ(point.light.intensity, 3.0f);
  EXPECT_EQ(point.light.linear_factor, 0.2f);
  EXPECT_EQ(point.light.constant_factor, 0.3f);
  EXPECT_EQ(point.light.quadratic_factor, 0.1f);
  // The flag is carried over for point lights too, although the container makes no shadow pass for
  // them.
  EXPECT_TRUE(point.meta.shadow_enabled);
}

struct RotationCase {
  std::string name;
  glm::quat rotation; // w, x, y, z
  glm::vec3 direction;
  glm::vec3 expected;
};

// Expected values follow v + 2(w(q × v) + q × (q × v)), with q the x, y, z part. For the
// quaternion (0, 0, 2, 0) and v = (0, 0, 1), q × v is (2, 0, 0) and q × (q × v) is (0, 0, -4), so
// z becomes 1 - 8 = -7. Normalising first would give -1. With all zeros both products vanish and v
// comes back unchanged.
TEST(LightPacking, RotatesTheDirectionWithoutNormalising) {
  // Sine and cosine of 45°, the half angle that a quaternion stores for a quarter turn.
  const float h = std::sqrt(0.5f);
  const std::vector<RotationCase> cases = {
      {"identity", glm::quat(1, 0, 0, 0), {0.3f, -2.0f, 0.5f}, {0.3f, -2.0f, 0.5f}},
      {"quarter turn about y", glm::quat(h, 0, h, 0), {0, 0, 1}, {1, 0, 0}},
      {"half turn about x", glm::quat(0, 1, 0, 0), {0, 1, 0}, {0, -1, 0}},
      {"not unit length", glm::quat(0, 0, 2, 0), {0, 0, 1}, {0, 0, -7}},
      {"all zero", glm::quat(0, 0, 0, 0), {0, 0, 2}, {0, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Light light = light_of(0);
    light.rotation = c.rotation;
    light.direction = c.direction;
    const glm::vec3 turned = world_direction(light);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(turned[i], c.expected[i], 1e-5f) << "component " << i;
    }
  }
}

class CamRenderContainerTest : public ContainersTest {
protected:
  // The container gets the address of the fixture's factory, which TearDown empties, so it must
  // not be used beyond the test body.
  std::shared_ptr<CamRenderContainer> container(Camera& record) {
    return std::make_shared<CamRenderContainer>(record, *device, &pipelines);
  }
  // Each build gets a new command list and no background.
  void build(CamRenderContainer& c) { c.build_passes(std::make_shared<CommandList>(), nullptr); }
  static std::size_t light_passes(const CamRenderContainer& c) {
    return c.passes->light_resources().light_passes().size();
  }
  static std::size_t shadow_passes(const CamRenderContainer& c) {
    return c.passes->light_resources().shadow_passes().size();
  }
};

TEST_F(CamRenderContainerTest, WithoutLightsDrawsTheAmbientPassAtTheCameraSize) {
  Camera record = camera(1, 48, 32);
  auto c = container(record);
  build(*c);
  const auto [colour, depth] = c->passes->output();
  ASSERT_TRUE(colour && depth);
  EXPECT_EQ(colour->views.at(0).meta.size, (utils::ImgSize{48, 32}));
  EXPECT_TRUE(c->passes->ambient_pass());
  EXPECT_EQ(light_passes(*c), 0u);
}

TEST_F(CamRenderContainerTest, EachFrameTakesTheCameraAsItIsThen) {
  Camera record = camera(1, 48, 32);
  auto c = container(record);
  build(*c);
  // Only the test's own record changes; the container is not told, so the new size can reach the
  // second build only by reading the record again.
  record.dimension = {20, 24};
  build(*c);
  const auto colour = c->passes->output().first;
  EXPECT_EQ(colour->views.at(0).meta.size, (utils::ImgSize{20, 24}));
}

TEST_F(CamRenderContainerTest, LightsOnReachThePassesWithShadowsWhereEnabled) {
  Camera record = camera(1, 32, 32);
  // Three of the five count: type 3 is unknown and the last light is off, even though both ask for
  // shadows.
  std::vector<Light> lights = {light_of(0, true, true, 1), light_of(2, true, false, 2), light_of(1, true, true, 3),
                               light_of(3, true, true, 4), light_of(0, false, true, 5)};
  auto c = container(record);
  for (auto& light : lights) {
    c->add_light(light);
  }
  build(*c);
  c->passes->output();
  EXPECT_EQ(light_passes(*c), 3u);
  EXPECT_EQ(shadow_passes(*c), 1u); // the directional light; point lights cast none
}

TEST_F(CamRenderContainerTest, LightAddedLaterIsInTheNextBuild) {
  Camera record = camera(1, 32, 32);
  Light first = light_of(1, true, false, 1);
  // The late light is a spot light with a shadow while the first has none, so both counts at the
  // end depend on it.
  Light later = light_of(2, true, true, 2);
  auto c = container(record);
  c->add_light(first);
  build(*c);
  EXPECT_EQ(light_passes(*c), 1u);
  c->add_light(later);
  build(*c);
  c->passes->output();
  EXPECT_EQ(light_passes(*c), 2u);
  EXPECT_EQ(shadow_passes(*c), 1u);
}

TEST_F(CamRenderContainerTest, RemovedLightIsNeverReadAgain) {
  struct Case {
    std::uint32_t removed;
    std::size_t lights_left;
    std::size_t shadows_left;
  };
  // Light 1: directional with a shadow; light 2: point; 9: unknown, nothing goes.
  for (const Case& k : {Case{1, 1, 0}, Case{2, 1, 1}, Case{9, 2, 1}}) {
    SCOPED_TRACE(k.removed);
    Camera record = camera(1, 32, 32);
    // Each record has its own allocation, so one can be freed while the other stays. A container
    // that kept a reference to it would then read freed memory in build() or output().
    std::vector<std::unique_ptr<Light>> lights;
    lights.push_back(std::make_unique<Light>(light_of(0, true, true, 1)));
    lights.push_back(std::make_unique<Light>(light_of(1, true, false, 2)));
    auto c = container(record);
    for (auto& light : lights) {
      c->add_light(*light);
    }
    // Has to come before the record is freed, as the container refers to the records in place.
    c->remove_light(k.removed);
    // The erased record goes, as the render system frees it.
    for (auto& light : lights) {
      // No null pointer is read here: a slot is reset only after its own id was compared, and the
      // loop doesn't return to it.
      if (light->id == k.removed) {
        light.reset();
      }
    }
    EXPECT_EQ(c->lights.size(), k.lights_left);
    build(*c);
    c->passes->output();
    EXPECT_EQ(light_passes(*c), k.lights_left);
    EXPECT_EQ(shadow_passes(*c), k.shadows_left);
  }
}

} // namespace
} // namespace containers_test
