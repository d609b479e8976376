// The transient pool: reuse by layout, kinds, and returns after the pool.
#include "backend/device/transient_texture_pool.h"
#include "gpu_test_support.h"

namespace device_gpu_test {
namespace {

using PoolTest = DeviceTest;
namespace px = utils::pixel;

// Passing steps gives a layout that differs from another in its row step alone, which the reuse
// test below needs.
utils::ImageMetaData meta(std::uint32_t w, std::uint32_t h, const px::Format& format = px::rgba8,
                          utils::RowSteps steps = {}) {
  return utils::ImageMetaData({w, h}, format, steps);
}

TEST_F(PoolTest, ReusesByLayoutOnly) {
  TransientTexturePool pool(device->textures);
  const auto target = texture::target_type::texture_2D;
  auto a = pool.get_texture(meta(32, 32), target, texture::sample_bits::one);
  auto b = pool.get_texture(meta(32, 32), target, texture::sample_bits::one);
  // The first texture is still lent out, so the second request must get one of its own.
  EXPECT_NE(a.get(), b.get());
  Texture* first = a.get();
  Texture* second = b.get();
  a.reset();
  b.reset();
  // Dropping the last handle puts the texture on the pool's free list instead of destroying it.
  EXPECT_EQ(pool.free_count(), 2u);
  LogCapture log("device");
  auto c = pool.get_texture(meta(32, 32), target, texture::sample_bits::one);
  auto d = pool.get_texture(meta(32, 32), target, texture::sample_bits::one);
  EXPECT_FALSE(log.contains("Creating Pool Tex"));
  // Either order passes, because the two textures have equal layouts and are interchangeable.
  EXPECT_TRUE((c.get() == first && d.get() == second) || (c.get() == second && d.get() == first));
  // One 32 x 32 texture goes back while d keeps the other. It is free during the next two
  // requests, yet a different row step or sample count must pass it over, so the free count is
  // still 1 afterwards.
  c.reset();
  auto other_steps = pool.get_texture(meta(32, 32, px::rgba8, {256}), target, texture::sample_bits::one);
  auto other_samples = pool.get_texture(meta(32, 32), target, texture::sample_bits::four);
  EXPECT_NE(other_steps.get(), first);
  EXPECT_NE(other_steps.get(), second);
  EXPECT_EQ(pool.free_count(), 1u);
  EXPECT_EQ(device->textures.native(other_samples->id)->desc().SampleDesc.Count, 4u);
}

TEST_F(PoolTest, KindsDecideTheTexture) {
  TransientTexturePool pool(device->textures);
  const auto target = texture::target_type::texture_2D;
  auto depth = pool.get_texture(meta(8, 8, px::depth24_stencil8), target, texture::sample_bits::one);
  EXPECT_EQ(device->textures.native(depth->id)->desc().BindFlags, platform::D3D11_BIND_DEPTH_STENCIL);
  auto colour = pool.get_texture(meta(8, 8), target, texture::sample_bits::one);
  EXPECT_EQ(device->textures.native(colour->id)->desc().BindFlags,
            platform::UINT(platform::D3D11_BIND_RENDER_TARGET | platform::D3D11_BIND_SHADER_RESOURCE));
  EXPECT_EQ(colour->name, "Transient");
  // A format the pool cannot make a texture for is reported by an exception, not by a null handle.
  EXPECT_THROW(pool.get_texture(meta(8, 8, px::yuv420p), target, texture::sample_bits::one), std::invalid_argument);
}

TEST_F(PoolTest, ReturnAfterPoolIsGoneReleasesTexture) {
  // Declared outside the block so that the handle outlives the pool.
  std::shared_ptr<Texture> lent;
  std::uint32_t id;
  {
    TransientTexturePool pool(device->textures);
    lent = pool.get_texture(meta(8, 8), texture::target_type::texture_2D, texture::sample_bits::one);
    id = lent->id;
  }
  LogCapture log("device");
  EXPECT_TRUE(device->textures.contains(id));
  lent.reset();
  // The returning handle finds no pool to go back to. It logs that and lets the texture go, which
  // also takes its id out of the registry.
  EXPECT_TRUE(log.contains("Cannot Lock Transient Texture Pool"));
  EXPECT_FALSE(device->textures.contains(id));
}

} // namespace
} // namespace device_gpu_test
