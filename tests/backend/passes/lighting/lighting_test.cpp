// The camera chain drawn on lavapipe: ambient image, directional, spot and
// point lights with their shadow maps, the skybox, and the order in which
// passes are submitted and waited for.

#include <ostream>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <glm/gtc/quaternion.hpp>

#include "backend/pass_base/render_pass.h"
#include "lighting_fixture.h"

namespace lighting_test {
namespace {

constexpr glm::vec4 kDown{0.0f, -1.0f, 0.0f, 1.0f};
// Ten units up, above the box's top at 5, so the box lies between the light and the ground beneath
// it.
constexpr glm::vec4 kAbove{0.0f, 10.0f, 0.0f, 1.0f};
constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
// Ambient 0.2 plus diffuse 0.5 under a white light straight above.
constexpr int kLitFromAbove = 178;
// In 8-bit steps, for rounding and shading differences.
constexpr int kTolerance = 3;

DirLightPack sun(bool shadow, const glm::vec4& direction = kDown) {
  DirLightPack pack;
  pack.light.position = kAbove;
  pack.light.direction = direction;
  pack.light.colour = kWhite;
  pack.meta.shadow_enabled = shadow;
  return pack;
}

// 50 degrees of full brightness inside a 60 degree cone.
SpotLightPack spot(bool shadow) {
  SpotLightPack pack;
  pack.light.position = kAbove;
  pack.light.direction = kDown;
  pack.light.colour = kWhite;
  // Cosines of half angles, so the inner one is the larger: about 0.906 against 0.866. From height
  // 10 the full light reaches 10 * tan 25 = 4.7 units from the axis and the cone ends at 5.8. The
  // open ground point, 4.2 away, is fully lit, and the far one, 7 away, gets nothing.
  pack.light.cos_cutoff = std::cos(25.0f * 0.017453292f);
  pack.light.cos_outer_cutoff = std::cos(30.0f * 0.017453292f);
  pack.meta.shadow_enabled = shadow;
  return pack;
}

PointLightPack bulb(bool shadow) {
  PointLightPack pack;
  pack.light.position = kAbove;
  pack.light.colour = kWhite;
  // Set from the argument even though a point light is expected to add no shadow pass; one case
  // below checks exactly that.
  pack.meta.shadow_enabled = shadow;
  return pack;
}

TEST_F(LightingTest, AmbientOnlyGivesAmbientColourOverTheClearedBackground) {
  auto passes = camera_passes();
  // No lights and a null skybox, so only the ambient image and the clear colour can show.
  passes->build(camera(), scene(), {}, nullptr);
  const auto [colour, depth] = passes->output();
  ASSERT_TRUE(colour && depth);
  const auto image = read(colour);
  for (const auto& point : {kUnderBox, kOpenGround, kBoxTop}) {
    EXPECT_NEAR(red_at(*image, point), kAmbient, kTolerance);
  }
  // The top left corner looks past the plane, so it keeps the clear value, with alpha zero too.
  const unsigned char* sky = test_support::pixel_at(*image, 0, 0);
  EXPECT_EQ((std::array<int, 4>{sky[0], sky[1], sky[2], sky[3]}), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(passes->light_resources().light_passes().empty());
  EXPECT_TRUE(passes->light_resources().shadow_passes().empty());
}

struct LightCase {
  const char* name;
  // Directional, spot and point lights, in that order.
  LightPackLists lights;
  std::size_t shadow_passes;
  int under_box, open_ground, far_ground, box_top; // -1: not checked
  // Lets GoogleTest print the case's name in place of its raw bytes.
  friend void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }
};

class LightCases : public LightingTest, public ::testing::WithParamInterface<LightCase> {};

// Expected values add ambient and diffuse light. Straight below, (0.2 + 0.5) * 255 is 178. At the
// open ground point the light is sqrt(118) = 10.86 away, so the cosine is 10 / 10.86 = 0.92 and
// the sum 0.66 * 255 = 168. At the far point the cosine is 0.82, which gives 155. Shadowed points,
// and those outside the cone, fall back to 51.
TEST_P(LightCases, LitAreasBrightenAndCastersDarkenTheGround) {
  const LightCase& c = GetParam();
  auto passes = camera_passes();
  passes->build(camera(), scene(), c.lights, nullptr);
  // Calling output first waits for the passes, so the colour texture is finished when it is read.
  const auto image = read(passes->output().first);
  EXPECT_EQ(passes->light_resources().shadow_passes().size(), c.shadow_passes);
  const std::pair<glm::vec3, int> checks[] = {
      {kUnderBox, c.under_box}, {kOpenGround, c.open_ground}, {kFarGround, c.far_ground}, {kBoxTop, c.box_top}};
  for (const auto& [point, expected] : checks) {
    // Skips the points a case leaves unchecked.
    if (expected >= 0) {
      EXPECT_NEAR(red_at(*image, point), expected, kTolerance)
          << "at " << point.x << ", " << point.y << ", " << point.z;
    }
  }
}

// Spot and point values: 0.5 diffuse times the cosine at the ground point.
INSTANTIATE_TEST_SUITE_P(
    Lights, LightCases,
    ::testing::Values(
        // A light straight down, along the look-at's usual up axis, still casts the box's shadow.
        LightCase{
            "SunStraightDownShadowed", {{sun(true)}, {}, {}}, 1, kAmbient, kLitFromAbove, kLitFromAbove, kLitFromAbove},
        LightCase{"SunWithoutShadow", {{sun(false)}, {}, {}}, 0, kLitFromAbove, kLitFromAbove, kLitFromAbove, -1},
        LightCase{"SpotStraightDownShadowed", {{}, {spot(true)}, {}}, 1, kAmbient, 168, kAmbient, kLitFromAbove},
        LightCase{"PointNeverShadowed", {{}, {}, {bulb(true)}}, 0, kLitFromAbove, 168, 155, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The ambient colour, times the diffuse texture when the material has one.
TEST_F(LightingTest, AmbientPassAppliesTheDiffuseTexture) {
  struct Case {
    const char* name;
    bool textured;
    int green;
  };
  // The ambient colour of 0.5 gives 127. A red texture multiplies green by zero and leaves red as
  // it was, so green tells the two cases apart.
  const Case cases[] = {{"plain", false, 127}, {"red texture", true, 0}};
  TextureDesc d;
  d.meta = utils::ImageMetaData({2, 2}, utils::pixel::rgba8, {});
  const auto red = ctx->create_texture("red", d, false);
  utils::Image image({2, 2}, utils::pixel::rgba8);
  for (std::size_t i = 0; i < image.data.size(); i += 4) {
    // Sets red and alpha only; green and blue must stay at zero for the textured case to hold.
    image.data[i] = image.data[i + 3] = 255;
  }
  ctx->update_texture(red, image);
  const auto sampler = ctx->create_sampler(SamplerDesc{});

  // The returned commands are dropped, but the fixture keeps the meshes, and the ground is the
  // first of them.
  scene(); // makes the ground mesh
  for (const auto& c : cases) {
    cmd_list::Material material;
    material.ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    if (c.textured) {
      material.textures[1] = red;
      material.samplers[1] = sampler;
    }
    // The scene's own list carries a grey material, so the ground is drawn from a new list with
    // the case's material.
    auto ground_only = std::make_shared<CommandList>();
    ground_only->add_material(material);
    Instance ground;
    ground.rotation = glm::angleAxis(-0.5f * std::numbers::pi_v<float>, glm::vec3(1.0f, 0.0f, 0.0f));
    ground_only->add_instance(ground);
    ground_only->add_mesh({meshes.front()->mesh, false});

    auto passes = camera_passes();
    passes->build(camera(), ground_only, {}, nullptr);
    const auto result = read(passes->output().first);
    // Centre column, three quarters down: the ray meets the ground near z = 5.4, well inside the
    // plane's edge at 10.
    const unsigned char* ground_pixel = test_support::pixel_at(*result, 32, 48);
    EXPECT_NEAR(ground_pixel[0], 127, kTolerance) << c.name;
    EXPECT_NEAR(ground_pixel[1], c.green, kTolerance) << c.name;
  }
}

TEST_F(LightingTest, SkyboxFillsOnlyTheBackground) {
  auto passes = camera_passes();
  const auto commands = scene();
  // A pure blue sky has no red, so the red readings below would drop to zero if it covered the
  // scene.
  passes->build(camera(), commands, {}, skybox({0, 0, 255, 255}));
  const auto image = read(passes->output().first);
  const unsigned char* sky = test_support::pixel_at(*image, 0, 0);
  EXPECT_EQ((std::array<int, 4>{sky[0], sky[1], sky[2], sky[3]}), (std::array<int, 4>{0, 0, 255, 255}));
  for (const auto& point : {kUnderBox, kOpenGround, kBoxTop}) {
    EXPECT_NEAR(red_at(*image, point), kAmbient, kTolerance) << "the scene stays in front of the sky";
  }

  // Without a skybox the next frame drops the environment pass.
  passes->build(camera(), commands, {}, nullptr);
  EXPECT_EQ(passes->env_pass(), nullptr);
  // Byte 2 is the blue of the first pixel, which was 255 with the sky. Zero shows that the
  // background was cleared again.
  EXPECT_EQ(read(passes->output().first)->data[2], 0);
}

TEST_F(LightingTest, PassesAreSubmittedInChainOrderAndOutputWaitsForAll) {
  auto passes = camera_passes();
  // Before the first build there is nothing to wait for, and both textures are null.
  EXPECT_EQ(passes->output(), std::make_pair(std::shared_ptr<Texture>(), std::shared_ptr<Texture>()));
  log.clear();

  // One light of each kind, with only the sun casting a shadow, so exactly one shadow pass is
  // expected.
  const LightPackLists lights{{sun(true)}, {spot(false)}, {bulb(false)}};
  passes->build(camera(), scene(), lights, skybox({0, 0, 255, 255}));
  // The shadow map has to be drawn before the directional pass that samples it, and the sky comes
  // last. The 7 is the camera's id. Spot and point passes share a name, so the log cannot tell
  // those two apart.
  const std::vector<std::string> names{"Ambient Pass 7", "Shadow Pass ", "Dir Light Pass 7",
                                       "Light Pass 7",   "Light Pass 7", "Env Pass 7"};
  std::vector<std::string> expected;
  for (const auto& name : names) {
    expected.push_back("execute " + name);
  }
  // An exact match also shows that build waits for nothing: a wait line would make the lists
  // differ.
  EXPECT_EQ(log, expected);

  log.clear();
  // The result is not needed here; the call is made for the waits it logs, one for each pass, in
  // the order of submission.
  passes->output();
  expected.clear();
  for (const auto& name : names) {
    expected.push_back("wait " + name);
  }
  EXPECT_EQ(log, expected);
}

TEST_F(LightingTest, TargetsFollowTheCameraSize) {
  auto passes = camera_passes();
  const auto commands = scene();
  passes->build(camera(64), commands, {}, nullptr);
  // Keeping this pair alive means a new texture cannot take an old one's address, so the pointer
  // comparisons below are sound.
  const auto first = passes->output();
  ASSERT_EQ(first.first->views.at(0).meta.size, (utils::ImgSize{64, 64}));
  EXPECT_EQ(first.first->name, "Material Pass Color");
  EXPECT_EQ(first.second->name, "Material Pass Depth");

  passes->build(camera(64), commands, {}, nullptr);
  // At an unchanged size both textures are reused, not just equal in content.
  EXPECT_EQ(passes->output(), first);

  // One pixel more is enough to replace both the colour and the depth target.
  passes->build(camera(65), commands, {}, nullptr);
  const auto resized = passes->output();
  EXPECT_NE(resized.first, first.first);
  EXPECT_NE(resized.second, first.second);
  EXPECT_EQ(resized.first->views.at(0).meta.size, (utils::ImgSize{65, 65}));
}

// Pooled shadow textures: one pair per shadowed light, reused frame after frame.
TEST_F(LightingTest, EachShadowedLightGetsItsOwnPooledMap) {
  auto passes = camera_passes();
  const auto commands = scene();
  // A reference, so the counts below show the pool as it is after each build.
  const auto& pool = passes->light_resources().texture_pool();

  passes->build(camera(), commands, {{sun(true), sun(true)}, {}, {}}, nullptr);
  passes->output();
  EXPECT_EQ(passes->light_resources().shadow_passes().size(), 2u);
  // Two shadowed suns at two textures each.
  EXPECT_EQ(pool.used_count(), 4u);
  EXPECT_EQ(pool.free_count(), 0u);

  // The second sun gives way to a spot without a shadow, so one pair stays in use and the other
  // moves to the free side. The total stays at four: nothing is destroyed or made anew.
  passes->build(camera(), commands, {{sun(true)}, {spot(false)}, {}}, nullptr);
  passes->output();
  EXPECT_EQ(pool.used_count(), 2u);
  EXPECT_EQ(pool.free_count(), 2u);
}

} // namespace
} // namespace lighting_test
