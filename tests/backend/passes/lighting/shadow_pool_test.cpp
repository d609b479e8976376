// The intermediate texture pool and the shadow pass builder on their own.

#include <gtest/gtest.h>

#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "lighting_fixture.h"

namespace lighting_test {
namespace {

// Builds a square description. The default target lets a table row differ from the 64 rgba8 base
// in just one property.
TextureDesc desc(std::uint32_t size, const utils::pixel::Format& format,
                 texture::target_type target = texture::target_type::texture_2D) {
  TextureDesc d;
  d.meta = utils::ImageMetaData({size, size}, format, {});
  d.target = target;
  return d;
}

struct ReuseCase {
  const char* name;
  TextureDesc second;
  bool reused;
};

TEST_F(LightingTest, PoolReusesOnlyFreeTexturesOfTheSameDescription) {
  const ReuseCase cases[] = {
      {"same", desc(64, utils::pixel::rgba8), true},
      {"other format", desc(64, utils::pixel::depth24_stencil8), false},
      {"other size", desc(32, utils::pixel::rgba8), false},
      {"other target", desc(64, utils::pixel::rgba8, texture::target_type::cube_map), false},
  };
  for (const auto& c : cases) {
    // A fresh pool for each row, so a texture freed by an earlier row can't satisfy this one.
    IntermediateTexturePool pool(*device);
    const auto first = pool.acquire(desc(64, utils::pixel::rgba8));
    EXPECT_EQ(first->name, "Sample Inter Tex");
    // The pool itself tracks what is in use: the texture acquired here is dropped by the test at
    // once, yet stays taken until recycle().
    EXPECT_NE(pool.acquire(desc(64, utils::pixel::rgba8)), first) << c.name << ": still in use";
    pool.recycle();
    // Two equal textures have been acquired by now, so the "same" row also fixes which one comes
    // back: the one acquired first.
    EXPECT_EQ(pool.acquire(c.second) == first, c.reused) << c.name;
  }
}

TEST_F(LightingTest, ShadowMapSizeFollowsQuality) {
  IntermediateTexturePool pool(*device);
  const auto pass_system = device->create_render_pass_system();
  const auto binder = std::make_shared<AmbientBinder>(*ctx);
  ShadowPassBuilder builder(&pool, pass_system, binder, &pipelines);
  const auto commands = scene();

  DirLightPack light;
  light.light.position = {0.0f, 10.0f, 0.0f, 1.0f};
  light.light.direction = {0.0f, -1.0f, 0.0f, 1.0f};
  light.meta.shadow_enabled = true;
  // shadow_quality is still at its default here, which has to give the 1024 map.
  const auto fine = builder.add_dir_shadow_pass(light, commands);
  // The pass is waited for before recycle() offers its textures for reuse.
  fine.pass->wait();
  EXPECT_EQ(fine.shadow_map->views.at(0).meta.size, (utils::ImgSize{1024, 1024}));
  EXPECT_EQ(fine.shadow_map->views.at(0).meta.format, utils::pixel::depth24_stencil8);

  // A free 1024 map does not serve quality 0.
  pool.recycle();
  light.meta.shadow_quality = 0;
  const auto coarse = builder.add_dir_shadow_pass(light, commands);
  coarse.pass->wait();
  EXPECT_EQ(coarse.shadow_map->views.at(0).meta.size, (utils::ImgSize{800, 800}));
  // The fine pass left its two textures free and the coarse pass holds two of its own. Had the
  // 1024 map been reused, fewer would be free.
  EXPECT_EQ(pool.free_count(), 2u);
  EXPECT_EQ(pool.used_count(), 2u);
}

} // namespace
} // namespace lighting_test

namespace lighting_test {
namespace {

// A frame whose colour target cannot be read keeps the previous frame's passes.
TEST_F(LightingTest, ViewlessColourTargetKeepsThePreviousPasses) {
  LightPassResources lights(*device, &pipelines, device->create_render_pass_system());
  const auto commands = scene();
  const auto colour = ctx->create_texture("colour", desc(64, utils::pixel::rgba8), false);
  const auto depth = ctx->create_texture("depth", desc(64, utils::pixel::depth24_stencil8), false);
  DirLightPack sun;
  sun.meta.shadow_enabled = true;
  // Only the first of the three light lists is filled, so one light with shadows gives one light
  // pass and one shadow pass.
  lights.add_light_passes(LightingTest::camera(), commands, {{sun}, {}, {}}, colour, depth);
  lights.wait_light_passes();

  // A texture object to which no view has been added, so looking up its first view throws.
  const auto viewless = std::make_shared<Texture>(0, "viewless");
  try {
    // The light lists are empty on purpose: if the call dropped the old passes before failing, the
    // counts below would be 0 instead of 1.
    lights.add_light_passes(LightingTest::camera(), commands, {}, viewless, depth);
    // Unlike FAIL(), this doesn't leave the test, so the two counts are still checked.
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  EXPECT_EQ(lights.light_passes().size(), 1u);
  EXPECT_EQ(lights.shadow_passes().size(), 1u);
}

} // namespace
} // namespace lighting_test
