// "Custom Color", "Env Map" and "Custom 2D Texture" drawn through the device
// layer: transform convention, texture-use flags, the environment cube and
// the blended user-interface program.
#include <glm/gtc/matrix_transform.hpp>

#include "programs_test_support.h"

namespace programs_test {
namespace {

using BasicProgramsTest = ProgramsTest;

// Centre of pixel (x, y) in normalised device coordinates (y up).
glm::vec2 ndc_of(std::uint32_t x, std::uint32_t y, std::uint32_t size) {
  return {(float(x) + 0.5f) * 2.0f / float(size) - 1.0f, 1.0f - (float(y) + 0.5f) * 2.0f / float(size)};
}

// Coverage of a transformed quad matches the CPU's matrix times column
// vector for the 64 column-major bytes; a transposed reading would move the
// translation into w and draw something else entirely.
TEST_F(BasicProgramsTest, ClipTransformEqualsTheCpuProduct) {
  const glm::mat4 transform = glm::translate(glm::mat4(1.0f), {0.4f, -0.25f, 0.5f}) *
                              glm::rotate(glm::mat4(1.0f), 0.5f, {0.0f, 0.0f, 1.0f}) *
                              glm::scale(glm::mat4(1.0f), {0.3f, 0.5f, 1.0f});
  const Program program = load("Custom Color");
  const Targets t = targets();
  const AmbientSets sets = ambient_sets(transform, {1, 1, 1, 1}, {0, 1, 0});
  auto mesh = plane();
  draw(t, pipeline(program), std::nullopt, true, [&](DeferredContextImpl& c) {
    bind(c, sets);
    c.draw_mesh(mesh->id);
  });
  const auto image = read(t.colour);
  const glm::mat4 inverse = glm::inverse(transform);
  int checked = 0, covered = 0;
  for (std::uint32_t y = 0; y < kSize; ++y) {
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const glm::vec4 model = inverse * glm::vec4(ndc_of(x, y, kSize), 0.5f, 1.0f);
      const float edge = std::max(std::abs(model.x), std::abs(model.y));
      if (std::abs(edge - 1.0f) < 0.15f) {
        continue; // pixels on the outline may go either way
      }
      const bool inside = edge < 1.0f;
      covered += inside;
      ++checked;
      EXPECT_EQ(pixel(*image, x, y)[3], inside ? 255 : 0) << x << ", " << y;
    }
  }
  EXPECT_GT(covered, 50);
  EXPECT_GT(checked, 700);
}

// Colour times each texture whose flag is set; the flag in the middle does
// not select anything. The two-texel texture shows uvs come from stream 3.
TEST_F(BasicProgramsTest, AmbientColourAndTextureFlags) {
  const Program program = load("Custom Color");
  auto p = pipeline(program);
  auto mesh = plane();
  auto first = solid_texture(2, 1, [](std::uint32_t x, std::uint32_t) {
    return x == 0 ? Rgba{255, 128, 0, 255} : Rgba{0, 255, 255, 128};
  });
  auto second = solid_texture(1, 1, [](std::uint32_t, std::uint32_t) { return Rgba{128, 128, 255, 255}; });
  auto point = sampler();
  const glm::vec4 colour{0.5f, 1.0f, 0.25f, 1.0f};

  struct Case {
    std::array<std::uint32_t, 3> flags;
    Rgba left, right;
  };
  const Case cases[] = {
      {{0, 1, 0}, {128, 255, 64, 255}, {128, 255, 64, 255}}, {{0, 0, 0}, {128, 255, 64, 255}, {128, 255, 64, 255}},
      {{1, 1, 0}, {128, 128, 0, 255}, {0, 255, 64, 128}},    {{0, 1, 1}, {64, 128, 64, 255}, {64, 128, 64, 255}},
      {{1, 1, 1}, {64, 64, 0, 255}, {0, 128, 64, 128}},
  };
  for (const Case& k : cases) {
    const AmbientSets sets = ambient_sets(glm::mat4(1.0f), colour, k.flags);
    sets.pixel->set_texture(2u, first);
    sets.pixel->set_sampler(2, point);
    sets.pixel->set_texture(3u, second);
    sets.pixel->set_sampler(3, point);
    const Targets t = targets();
    draw(t, p, std::nullopt, true, [&](DeferredContextImpl& c) {
      bind(c, sets);
      c.draw_mesh(mesh->id);
    });
    const auto image = read(t.colour);
    const std::string flags = std::to_string(k.flags[0]) + std::to_string(k.flags[1]) + std::to_string(k.flags[2]);
    EXPECT_TRUE(near(pixel(*image, 4, 16), k.left)) << flags;
    EXPECT_TRUE(near(pixel(*image, 27, 16), k.right)) << flags;
  }
}

constexpr Rgba kFaceColours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                  {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};

class EnvMapTest : public ProgramsTest {
protected:
  void SetUp() override {
    ProgramsTest::SetUp();
    TextureDesc desc;
    desc.meta = utils::ImageMetaData({4, 4}, utils::pixel::rgba8, {});
    desc.target = texture::target_type::cube_map;
    cube = ctx->create_texture("environment", desc, false);
    std::vector<utils::Image> faces;
    for (const Rgba& c : kFaceColours) {
      utils::Image face({4, 4}, utils::pixel::rgba8);
      for (std::size_t i = 0; i < face.data.size(); i += 4) {
        std::copy(c.begin(), c.end(), face.data.begin() + i);
      }
      faces.push_back(std::move(face));
    }
    ctx->update_cube_texture(cube, faces);
    box = skybox();
  }

  void TearDown() override {
    // Resources go before the device that owns their registries.
    box.reset();
    cube.reset();
    ProgramsTest::TearDown();
  }

  // The camera chain's box: 24 vertices, positions at 0, normals at 1, uvs at 2.
  std::shared_ptr<Mesh> skybox() {
    const float faces[6][4][3] = {
        {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},     {{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
        {{-1, -1, 1}, {-1, 1, 1}, {-1, -1, -1}, {-1, 1, -1}}, {{1, -1, 1}, {1, 1, 1}, {1, -1, -1}, {1, 1, -1}},
        {{-1, -1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}, {{-1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, -1}}};
    std::vector<std::array<float, 3>> positions, normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    for (std::uint32_t f = 0; f < 6; ++f) {
      for (const auto& v : faces[f]) {
        positions.push_back({v[0], v[1], v[2]});
        normals.push_back({0, 0, 0});
      }
      uvs.insert(uvs.end(), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
      const std::uint32_t b = 4 * f;
      triangles.push_back({b, b + 1, b + 2});
      triangles.push_back({b + 2, b + 1, b + 3});
    }
    auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
    ctx->update_attribute(mesh->id, &std::as_const(positions), 0, 4, 12, 0);
    ctx->update_attribute(mesh->id, &std::as_const(normals), 0, 4, 12, 1);
    ctx->update_attribute(mesh->id, &std::as_const(uvs), 0, 4, 8, 2);
    ctx->update_indices(mesh->id, &std::as_const(triangles), 4, 12);
    return mesh;
  }

  void draw_environment(const Targets& t, const glm::mat4& view_projection, bool clear) {
    auto vertex = descriptor_set(0);
    vertex->set_buffer(0, bytes_of(view_projection));
    auto pixel_set = descriptor_set(1);
    pixel_set->set_texture(0u, cube);
    pixel_set->set_sampler(0, sampler(true));
    draw(t, pipeline(load("Env Map")), std::nullopt, clear, [&](DeferredContextImpl& c) {
      c.bind_descriptor_set(0, vertex);
      c.bind_descriptor_set(1, pixel_set);
      c.draw_mesh(box->id);
    });
  }

  std::shared_ptr<Texture> cube;
  std::shared_ptr<Mesh> box;
};

// The eye sits away from the box's centre: only the view direction picks the face. The cube's
// layers are laid out for a left-handed world, so in this right-handed one the x faces swap
// (looking along +x shows the -x layer): that is what reads every face the right way round.
TEST_F(EnvMapTest, SamplesTheCubeAlongTheViewDirection) {
  const glm::vec3 eye{3.0f, 1.0f, 2.0f};
  struct Case {
    glm::vec3 forward, up;
    int face;
  };
  const Case cases[] = {{{1, 0, 0}, {0, 1, 0}, 1},  {{-1, 0, 0}, {0, 1, 0}, 0}, {{0, 1, 0}, {0, 0, 1}, 2},
                        {{0, -1, 0}, {0, 0, 1}, 3}, {{0, 0, 1}, {0, 1, 0}, 4},  {{0, 0, -1}, {0, 1, 0}, 5}};
  for (const Case& k : cases) {
    const Targets t = targets();
    draw_environment(t, camera_projection() * glm::lookAt(eye, eye + k.forward, k.up), true);
    const auto image = read(t.colour);
    for (const auto& [x, y] : {std::pair{16u, 16u}, {2u, 2u}, {29u, 30u}}) {
      EXPECT_TRUE(near(pixel(*image, x, y), kFaceColours[k.face])) << "face " << k.face << " at " << x << ", " << y;
    }
  }
}

// Drawn after the scene with the default depth test, the box fills only
// pixels the scene left at the cleared depth.
TEST_F(EnvMapTest, StaysBehindTheScene) {
  const Targets t = targets();
  const glm::mat4 left_half =
      glm::translate(glm::mat4(1.0f), {-0.5f, 0.0f, 0.99f}) * glm::scale(glm::mat4(1.0f), {0.5f, 1.0f, 1.0f});
  const AmbientSets sets = ambient_sets(left_half, {1, 1, 1, 1}, {0, 1, 0});
  auto mesh = plane();
  draw(t, pipeline(load("Custom Color")), std::nullopt, true, [&](DeferredContextImpl& c) {
    bind(c, sets);
    c.draw_mesh(mesh->id);
  });
  draw_environment(t, camera_projection() * glm::lookAt(glm::vec3(0), {0, 0, -1}, {0, 1, 0}), false);
  const auto image = read(t.colour);
  EXPECT_TRUE(near(pixel(*image, 4, 16), {255, 255, 255, 255}));
  EXPECT_TRUE(near(pixel(*image, 27, 16), kFaceColours[5]));
}

// Display coordinates through the user-interface projection, vertex colour
// times texture, blended over the target with source alpha.
TEST_F(BasicProgramsTest, UserInterfaceColourTimesTextureBlended) {
  // Display (0, 0) to (32, 32), four rows for row vectors.
  const float projection[16] = {2.0f / 32, 0, 0, 0, 0, -2.0f / 32, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  // A quad over display x 8..24 and y 0..16 (the top half).
  const std::vector<std::array<float, 2>> positions = {{8, 0}, {24, 0}, {8, 16}, {24, 16}};
  const std::vector<std::array<float, 4>> colours(4, {1.0f, 0.5f, 0.0f, 0.5f});
  const std::vector<std::array<float, 2>> uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const std::vector<std::array<std::uint32_t, 3>> triangles = {{0, 1, 2}, {2, 1, 3}};
  auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  ctx->update_attribute(mesh->id, &std::as_const(positions), 0, 4, 8, 0);
  ctx->update_attribute(mesh->id, &std::as_const(colours), 0, 4, 16, 1);
  ctx->update_attribute(mesh->id, &std::as_const(uvs), 0, 4, 8, 3);
  ctx->update_indices(mesh->id, &std::as_const(triangles), 4, 12);

  auto vertex = descriptor_set(0);
  vertex->set_buffer(0, std::as_bytes(std::span(projection)));
  auto pixel_set = descriptor_set(1);
  pixel_set->set_texture(0u, solid_texture(2, 1, [](std::uint32_t x, std::uint32_t) {
                           return x == 0 ? Rgba{128, 255, 255, 255} : Rgba{255, 255, 255, 255};
                         }));
  pixel_set->set_sampler(1, sampler());
  TargetStates blend;
  blend.blend_enable = 1;
  blend.src_blend = blend.src_alpha_blend = 6;
  blend.dst_blend = blend.dst_alpha_blend = 7;
  blend.depth_enable = 0;

  const Targets t = targets(kSize, {0, 0, 255, 255});
  draw(t, pipeline(load("Custom 2D Texture")), blend, true, [&](DeferredContextImpl& c) {
    c.bind_descriptor_set(0, pixel_set);
    c.bind_descriptor_set(1, vertex);
    c.draw_mesh(mesh->id);
  });
  const auto image = read(t.colour);
  EXPECT_TRUE(near(pixel(*image, 11, 4), {64, 64, 128, 191}));
  EXPECT_TRUE(near(pixel(*image, 20, 12), {128, 64, 128, 191}));
  EXPECT_TRUE(near(pixel(*image, 16, 24), {0, 0, 255, 255})); // below the quad
  EXPECT_TRUE(near(pixel(*image, 3, 4), {0, 0, 255, 255}));   // left of it
}

} // namespace
} // namespace programs_test
