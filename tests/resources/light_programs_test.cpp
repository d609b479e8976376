// "Phong Dir", "Phong Spot" and "Phong Point" drawn through the device layer:
// diffuse and specular amounts, the spot cone, attenuation, the shadow-map
// test, and depth EQUAL against the ambient program's depth.
#include <cmath>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "programs_test_support.h"

namespace programs_test {
namespace {

enum class Kind { dir, spot, point };

const char* program_name(Kind kind) {
  return kind == Kind::dir ? "Phong Dir" : kind == Kind::spot ? "Phong Spot" : "Phong Point";
}

// Light records as the light passes upload them.
std::vector<float> dir_record(const glm::vec3& position, const glm::vec3& direction, const glm::vec3& colour,
                              float intensity) {
  return {position.x, position.y, position.z, 1,        direction.x, direction.y, direction.z,
          1,          colour.r,   colour.g,   colour.b, 1,           intensity};
}

struct SpotParams {
  glm::vec3 position, direction, colour;
  float intensity, inner_degrees, outer_degrees, linear, constant, quadratic;
};

float half_cosine(float degrees) { return std::cos(degrees * 0.5f * 0.017453292f); }

std::vector<float> spot_record(const SpotParams& s) {
  std::vector<float> record = dir_record(s.position, s.direction, s.colour, s.intensity);
  record.insert(record.end(),
                {half_cosine(s.inner_degrees), half_cosine(s.outer_degrees), s.linear, s.constant, s.quadratic});
  return record;
}

// Colour before direction; the float between the linear and quadratic
// factors is where the constant factor goes.
std::vector<float> point_record(const glm::vec3& position, const glm::vec3& colour, float intensity, float linear,
                                float constant, float quadratic) {
  return {position.x, position.y, position.z, 1, colour.r,  colour.g, colour.b, 1,
          0,          0,          -1,         1, intensity, linear,   constant, quadratic};
}

struct PhongScene {
  Kind kind = Kind::dir;
  glm::mat4 clip{1.0f};
  glm::mat4 model{1.0f};
  glm::mat4 light_space{1.0f};
  std::vector<float> light;
  glm::vec4 view_position{0, 0, 2, 0};
  glm::vec4 diffuse{0.5f, 0.5f, 1.0f, 1.0f};
  glm::vec4 specular{0.0f};
  float shininess = 1.0f;
  std::array<std::uint32_t, 4> flags{0, 0, 0, 0};
  std::shared_ptr<Texture> shadow_map;
};

class LightProgramsTest : public ProgramsTest {
protected:
  void SetUp() override {
    ProgramsTest::SetUp();
    grey = solid_texture(1, 1, [](std::uint32_t, std::uint32_t) { return Rgba{128, 128, 128, 255}; });
    TextureDesc depth;
    depth.meta = utils::ImageMetaData({8, 8}, utils::pixel::depth24_stencil8, {});
    unused_shadow = ctx->create_texture("Shadow Texture", depth, false);
    quad = plane();
  }

  void TearDown() override {
    // Resources go before the device that owns their registries.
    quad.reset();
    unused_shadow.reset();
    grey.reset();
    ProgramsTest::TearDown();
  }

  // The scene's mesh fills the target at depth 0.5; `model` alone says where
  // it is in the world (x and y of the target times 2 by default).
  static PhongScene screen_scene(Kind kind) {
    PhongScene s;
    s.kind = kind;
    s.clip = glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 0.5f});
    s.model = glm::scale(glm::mat4(1.0f), {2.0f, 2.0f, 1.0f});
    return s;
  }

  // Registers as the light binders fill them (every pixel input in one set).
  std::pair<std::shared_ptr<IDescriptorSet>, std::shared_ptr<IDescriptorSet>> phong_sets(const PhongScene& s) {
    auto vertex = descriptor_set(0);
    const glm::mat4 block[4] = {s.clip, s.model, s.model, glm::inverseTranspose(s.model)};
    vertex->set_buffer(0, std::as_bytes(std::span(&block[0][0][0], 64)));
    vertex->set_buffer(1, bytes_of(s.light_space));
    auto pixel_set = descriptor_set(1);
    pixel_set->set_buffer(0, std::as_bytes(std::span(s.light)));
    pixel_set->set_buffer(s.kind == Kind::dir ? 4 : 2, bytes_of(s.view_position));
    struct Material {
      glm::vec4 ambient, diffuse, specular;
      float shininess;
    };
    static_assert(sizeof(Material) == 52);
    const Material material{glm::vec4(0.0f), s.diffuse, s.specular, s.shininess};
    pixel_set->set_buffer(1, bytes_of(material));
    pixel_set->set_buffer(5, bytes_of(s.flags));
    const std::int32_t counter = 1;
    pixel_set->set_buffer(6, bytes_of(counter));
    auto linear = sampler(true);
    for (std::uint32_t slot : {2u, 3u, 4u}) {
      pixel_set->set_texture(slot, grey);
      pixel_set->set_sampler(slot, linear);
    }
    pixel_set->set_texture(5u, s.shadow_map ? s.shadow_map : unused_shadow);
    pixel_set->set_sampler(5, linear);
    return {vertex, pixel_set};
  }

  void record_phong(DeferredContextImpl& c, const PhongScene& s, const std::shared_ptr<Mesh>& mesh) {
    auto [vertex, pixel_set] = phong_sets(s);
    c.bind_descriptor_set(0, pixel_set);
    c.bind_descriptor_set(2, vertex);
    c.draw_mesh(mesh->id);
  }

  // One light pass over a cleared target.
  std::unique_ptr<utils::Image> light_image(const PhongScene& s) {
    const Targets t = targets();
    draw(t, pipeline(load(program_name(s.kind))), std::nullopt, true,
         [&](DeferredContextImpl& c) { record_phong(c, s, quad); });
    return read(t.colour);
  }

  // Depth of the plane drawn with `transform` by the ambient program into a
  // fresh map of the renderer's shadow size.
  std::shared_ptr<Texture> shadow_map(const glm::mat4& transform) {
    const Targets t = targets(kShadowSize);
    const AmbientSets sets = ambient_sets(transform, {0.3f, 0.3f, 0.3f, 1.0f});
    draw(t, pipeline(load("Custom Color"), kShadowSize), std::nullopt, true, [&](DeferredContextImpl& c) {
      bind(c, sets);
      c.draw_mesh(quad->id);
    });
    return t.depth;
  }

  static constexpr std::uint32_t kShadowSize = 1024;
  std::shared_ptr<Texture> grey, unused_shadow;
  std::shared_ptr<Mesh> quad;
};

// Pixel (16, 16) lies at world (0.0625, -0.0625, 0) in the screen scene; the
// eye is at (0, 0, 2) above it.
constexpr std::uint32_t kCentre = 16;

TEST_F(LightProgramsTest, DirectionalDiffuseAndSpecular) {
  struct Case {
    const char* what;
    glm::vec3 direction;
    glm::vec4 specular;
    std::array<std::uint32_t, 4> flags;
    Rgba expected;
  };
  // Light (1, 0.5, 0.25) at 0.8 on diffuse (0.5, 0.5, 1).
  const Case cases[] = {
      {"facing", {0, 0, -1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {102, 51, 51, 0}},
      {"45 degrees", {0, -1, -1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {72, 36, 36, 0}},
      {"behind", {0, 0, 1}, {0.25f, 0.25f, 0.25f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"edge on", {1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"specular", {0, 0, -1}, {0.25f, 0.25f, 0.25f, 1}, {0, 0, 0, 0}, {153, 76, 64, 0}},
      {"diffuse texture", {0, 0, -1}, {0, 0, 0, 0}, {1, 0, 0, 0}, {51, 26, 26, 0}},
      {"specular texture", {0, 0, -1}, {0.25f, 0.25f, 0.25f, 1}, {0, 1, 0, 0}, {128, 64, 57, 0}},
  };
  for (const Case& k : cases) {
    PhongScene s = screen_scene(Kind::dir);
    s.light = dir_record({0, 0, 5}, k.direction, {1.0f, 0.5f, 0.25f}, 0.8f);
    s.specular = k.specular;
    s.flags = k.flags;
    const auto image = light_image(s);
    EXPECT_TRUE(near(pixel(*image, kCentre, kCentre), k.expected)) << k.what;
  }
}

// Spot at (0, 0, 2) straight down, attenuation 1 / (1 + 0.25 d): the centre
// gets diffuse 0.75 times about 2/3; pixel 28 is 38 degrees off the axis.
TEST_F(LightProgramsTest, SpotConeAndAttenuation) {
  struct Case {
    float inner, outer;
    std::uint32_t x;
    unsigned char expected;
  };
  const Case cases[] = {
      {20, 40, kCentre, 127}, {20, 40, 28, 0}, {40, 40, kCentre, 127}, {40, 40, 28, 0}, {60, 90, 28, 47},
  };
  for (const Case& k : cases) {
    PhongScene s = screen_scene(Kind::spot);
    s.light = spot_record({{0, 0, 2}, {0, 0, -1}, {1, 1, 1}, 1.0f, k.inner, k.outer, 0.25f, 1.0f, 0.0f});
    s.diffuse = {0.75f, 0.75f, 0.75f, 1.0f};
    const auto image = light_image(s);
    const unsigned char e = k.expected;
    EXPECT_TRUE(near(pixel(*image, k.x, kCentre), {e, e, e, 0}))
        << "cone " << k.inner << "/" << k.outer << " at pixel " << k.x;
  }
}

TEST_F(LightProgramsTest, PointAttenuation) {
  struct Case {
    float height, constant, linear, quadratic;
    unsigned char expected;
  };
  // Diffuse 0.75 at distance = height, light straight above.
  const Case cases[] = {
      {2, 0, 0.5f, 0.25f, 95}, {2, 1, 0, 0, 191}, {4, 0, 0.5f, 0, 96}, {4, 0, 0, 0.125f, 96}, {2, 1, 1, 0, 64},
  };
  for (const Case& k : cases) {
    PhongScene s = screen_scene(Kind::point);
    s.light = point_record({0, 0, k.height}, {1, 1, 1}, 1.0f, k.linear, k.constant, k.quadratic);
    s.diffuse = {0.75f, 0.75f, 0.75f, 1.0f};
    const auto image = light_image(s);
    const unsigned char e = k.expected;
    EXPECT_TRUE(near(pixel(*image, kCentre, kCentre), {e, e, e, 0}))
        << "height " << k.height << " factors " << k.constant << ", " << k.linear << ", " << k.quadratic;
  }
}

// A caster (world -1..1 at z = 1) between the light and the floor: points
// under it get no light when the shadow flag is on; the shadow map holds
// depth through the same light-space matrix the light pass gets.
TEST_F(LightProgramsTest, ShadowedPointsGetNoLight) {
  const glm::vec3 light_position{0, 0, 5}, direction{0, 0, -1};
  const glm::mat4 caster = glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 1.0f});
  // As the light binders compute them: orthographic for directional lights,
  // the outer cone for spots (depth range 1: near 0.5, far 100).
  const glm::mat4 dir_space = glm::ortho(-25.0f, 25.0f, -25.0f, 25.0f, 0.1f, 50.0f) *
                              glm::lookAt(light_position - 25.0f * direction, light_position, {0, 1, 0});
  const float outer = 120.0f;
  const float h = std::acos(half_cosine(outer));
  glm::mat4 spot_projection(0.0f);
  spot_projection[0][0] = spot_projection[1][1] = 1.0f / std::tan(h);
  spot_projection[2][2] = -(100.0f + 0.5f) / (100.0f - 0.5f);
  spot_projection[2][3] = -1.0f;
  spot_projection[3][2] = -2.0f * 100.0f * 0.5f / (100.0f - 0.5f);
  const glm::mat4 spot_space = spot_projection * glm::lookAt(light_position, light_position + direction, {0, 1, 0});
  auto dir_map = shadow_map(dir_space * caster);
  auto spot_map = shadow_map(spot_space * caster);

  struct Case {
    Kind kind;
    std::uint32_t shadow_flag, x;
    unsigned char expected;
  };
  // Unshadowed: diffuse 0.5 (dir), 0.5 times cos of the angle at the point (spot).
  const Case cases[] = {
      {Kind::dir, 1, kCentre, 0},  {Kind::dir, 1, 28, 128},  {Kind::dir, 0, kCentre, 128},
      {Kind::spot, 1, kCentre, 0}, {Kind::spot, 1, 28, 122}, {Kind::spot, 0, kCentre, 127},
  };
  for (const Case& k : cases) {
    PhongScene s = screen_scene(k.kind);
    s.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    if (k.kind == Kind::dir) {
      s.light = dir_record(light_position, direction, {1, 1, 1}, 1.0f);
      s.light_space = dir_space;
      s.shadow_map = dir_map;
    } else {
      s.light = spot_record({light_position, direction, {1, 1, 1}, 1.0f, 100.0f, outer, 0.0f, 1.0f, 0.0f});
      s.light_space = spot_space;
      s.shadow_map = spot_map;
    }
    s.flags = {0, 0, 0, k.shadow_flag};
    const auto image = light_image(s);
    const unsigned char e = k.expected;
    EXPECT_TRUE(near(pixel(*image, k.x, kCentre), {e, e, e, 0}))
        << program_name(k.kind) << " shadow flag " << k.shadow_flag << " at pixel " << k.x;
  }
}

// The ambient program draws a tilted, subdivided plane through a perspective
// camera with depth LESS; each light program then draws it again with depth
// EQUAL and ONE + ONE blending from the same 64 bytes, and must light every
// covered pixel. A transform off by a millimetre lights none.
TEST_F(LightProgramsTest, EqualDepthAgainstTheAmbientPass) {
  const glm::mat4 depth_range =
      glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 0.5f}) * glm::scale(glm::mat4(1.0f), {1.0f, 1.0f, 0.5f});
  const glm::mat4 view = glm::lookAt(glm::vec3{0.7f, 1.3f, 3.1f}, {0, 0, 0}, {0, 1, 0});
  const glm::mat4 model =
      glm::rotate(glm::mat4(1.0f), 0.4f, {1.0f, 0.2f, 0.0f}) * glm::scale(glm::mat4(1.0f), {1.3f, 1.1f, 1.0f});
  const glm::mat4 clip = depth_range * camera_projection() * (view * model);
  const glm::vec3 normal = glm::normalize(glm::vec3(glm::inverseTranspose(model) * glm::vec4(0, 0, 1, 0)));
  auto grid = plane(8);

  auto ambient = [&](const Targets& targets_) {
    const AmbientSets sets = ambient_sets(clip, {0.25f, 0.0f, 0.0f, 1.0f});
    draw(targets_, pipeline(load("Custom Color")), std::nullopt, true, [&](DeferredContextImpl& c) {
      bind(c, sets);
      c.draw_mesh(grid->id);
    });
  };
  TargetStates additive_equal;
  additive_equal.blend_enable = 1;
  additive_equal.src_blend = additive_equal.dst_blend = 1;
  additive_equal.src_alpha_blend = additive_equal.dst_alpha_blend = 1;
  additive_equal.depth_compare = 2;

  struct Case {
    Kind kind;
    float offset;
  };
  for (const Case& k :
       {Case{Kind::dir, 0.0f}, Case{Kind::spot, 0.0f}, Case{Kind::point, 0.0f}, Case{Kind::dir, 0.001f}}) {
    PhongScene s;
    s.kind = k.kind;
    s.clip = k.offset == 0.0f ? clip : clip * glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, k.offset});
    s.model = model;
    s.view_position = glm::vec4(0.7f, 1.3f, 3.1f, 0.0f);
    s.diffuse = {0.0f, 1.0f, 0.0f, 1.0f};
    const glm::vec3 above = 3.0f * normal;
    if (k.kind == Kind::dir) {
      s.light = dir_record(above, -normal, {1, 1, 1}, 0.5f);
    } else if (k.kind == Kind::spot) {
      s.light = spot_record({above, -normal, {1, 1, 1}, 0.5f, 150.0f, 170.0f, 0.0f, 1.0f, 0.0f});
    } else {
      s.light = point_record(above, {1, 1, 1}, 0.5f, 0.0f, 1.0f, 0.0f);
    }
    const Targets targets_ = targets();
    ambient(targets_);
    draw(targets_, pipeline(load(program_name(k.kind))), additive_equal, false,
         [&](DeferredContextImpl& c) { record_phong(c, s, grid); });
    const auto image = read(targets_.colour);
    int covered = 0, lit = 0;
    for (std::uint32_t y = 0; y < kSize; ++y) {
      for (std::uint32_t x = 0; x < kSize; ++x) {
        const Rgba p = pixel(*image, x, y);
        const bool is_covered = p[3] == 255;
        covered += is_covered;
        lit += p[1] > 20;
        EXPECT_TRUE(is_covered || p[1] == 0) << "light outside the mesh at " << x << ", " << y;
        EXPECT_NEAR(p[0], is_covered ? 64 : 0, 1) << x << ", " << y;
      }
    }
    EXPECT_GT(covered, 200) << program_name(k.kind);
    EXPECT_EQ(lit, k.offset == 0.0f ? covered : 0) << program_name(k.kind) << " offset " << k.offset;
  }
}

} // namespace
} // namespace programs_test
