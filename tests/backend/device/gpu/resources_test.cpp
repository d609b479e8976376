// Registries and creation helpers: ids, views, layouts, samplers, formats.
#include <thread>

#include "backend/device/creation_helpers.h"
#include "backend/device/excpt.h"
#include "backend/device/graphics_pipeline_manager.h"
#include "backend/device/pixel_formats.h"
#include "backend/device/sampler_manager.h"
#include "gpu_test_support.h"
#include "ps_const_spv.h"

namespace device_gpu_test {
namespace {

using ResourceTest = DeviceTest;
namespace px = utils::pixel;

// Texture ids count from 0, while mesh, sampler and pipeline ids count from 1. The exact values
// hold because these are the first objects of their kinds on the fixture's device.
TEST_F(ResourceTest, FirstIdsAndReleaseWithLastHandle) {
  auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  auto texture = ctx->create_texture("t", texture_desc(8, 8), false);
  auto sampler = ctx->create_sampler(SamplerDesc{});
  auto pipeline = make_pipeline(ps_const_spv, ps_const_spv_size, 8, 8);
  EXPECT_EQ(mesh->id, 1u);
  EXPECT_EQ(texture->id, 0u);
  EXPECT_EQ(sampler->id, 1u);
  EXPECT_EQ(pipeline->id, 1u);
  // The id is copied first, since the handle can no longer be read after the reset.
  const std::uint32_t texture_id = texture->id;
  texture.reset();
  EXPECT_FALSE(device->textures.contains(texture_id));
  const std::uint32_t mesh_id = mesh->id;
  mesh.reset();
  EXPECT_FALSE(device->meshes.contains(mesh_id));
  pipeline.reset();
  // A pipeline differs from textures and meshes here: its entry can still be looked up after the
  // handle is dropped.
  EXPECT_NO_THROW(device->pipelines.entry(1));
}

// Each level is at least one pixel on each side, cube or not.
TEST_F(ResourceTest, MipViewsHalveDownToOnePixel) {
  auto flat = ctx->create_texture("flat", texture_desc(256, 64, px::rgba8, true), false);
  // The longer side decides the count: 256 halves eight times to reach 1, which makes nine levels.
  ASSERT_EQ(flat->views.size(), 9u);
  for (std::uint32_t l = 0; l < 9; ++l) {
    EXPECT_EQ(flat->views[l].level, l);
    EXPECT_EQ(flat->views[l].meta.size.width, std::max(1u, 256u >> l));
    // The height reaches 1 at level 6. At levels 7 and 8 the shift alone would give 0, so the
    // lower bound of 1 matters there.
    EXPECT_EQ(flat->views[l].meta.size.height, std::max(1u, 64u >> l));
  }
  auto cube =
      ctx->create_texture("cube", texture_desc(256, 256, px::rgba8, true, texture::target_type::cube_map), false);
  EXPECT_EQ(cube->target, texture::target_type::cube_map);
  ASSERT_EQ(cube->views.size(), 9u);
  EXPECT_EQ(cube->views[8].meta.size.width, 1u);
  // A cube map is stored as a texture array with one slice for each of its six faces.
  EXPECT_EQ(device->textures.native(cube->id)->desc().ArraySize, 6u);
}

// The registry derives the target type from the array size, and two slices match neither a plain
// texture nor a cube.
TEST_F(ResourceTest, ArraySizeTwoIsRefused) {
  platform::D3D11_TEXTURE2D_DESC d{4,
                                   4,
                                   1,
                                   2,
                                   platform::DXGI_FORMAT_R8G8B8A8_UNORM,
                                   {1, 0},
                                   platform::D3D11_USAGE_DEFAULT,
                                   platform::D3D11_BIND_SHADER_RESOURCE,
                                   0,
                                   0};
  platform::com_ptr<platform::ID3D11Texture2D> native;
  // The native call has to succeed, so that the refusal below comes from the registry and not from
  // Direct3D.
  ASSERT_EQ(device->native_device()->CreateTexture2D(&d, nullptr, native.put()), platform::S_OK);
  try {
    device->textures.create_texture("array", std::move(native));
    FAIL();
  } catch (const excpt::InvalidConfigError& e) {
    EXPECT_STREQ(e.what(), "D3D11 Texture Array Size 2 -> Texture Target Type not handled");
  }
}

// Each attribute's first number selects its size, the second its semantic and the third its
// location. Mode 1 interleaves them in one vertex, and mode 0 gives each its own buffer.
TEST(InputElements, SemanticIndicesAndInterleavedOffsets) {
  InputLayoutDesc layout{1, {{2, 0, 0}, {2, 2, 1}, {1, 3, 2}, {1, 3, 3}}};
  const auto e = GraphicsPipelineManager::input_elements(layout);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_STREQ(e[0].SemanticName, "POSITION");
  EXPECT_EQ(e[1].AlignedByteOffset, 12u);
  EXPECT_EQ(e[2].SemanticIndex, 0u);
  // The last two attributes share a semantic, so the index is what tells them apart.
  EXPECT_EQ(e[3].SemanticIndex, 1u);
  // The attributes before it take 12, 12 and 8 bytes, which puts the fourth at 32.
  EXPECT_EQ(e[3].AlignedByteOffset, 32u);
  layout.mode = 0;
  const auto separate = GraphicsPipelineManager::input_elements(layout);
  // With separate buffers the attribute moves to slot 3 and starts at offset 0 there.
  EXPECT_EQ(separate[3].InputSlot, 3u);
  EXPECT_EQ(separate[3].AlignedByteOffset, 0u);
  // A semantic of 5 and a size code of 4 are both out of range, and each throws rather than
  // yielding a partial layout.
  EXPECT_THROW(GraphicsPipelineManager::input_elements({0, {{0, 5, 0}}}), std::invalid_argument);
  EXPECT_THROW(GraphicsPipelineManager::input_elements({0, {{4, 0, 0}}}), std::invalid_argument);
}

TEST(SamplerTable, FiltersAndAddressModes) {
  using namespace platform;
  // The columns are mag, min, mip, but the native names put min first. The row 0, 1, 0 therefore
  // means linear minification with point magnification and mip selection.
  const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, D3D11_FILTER> filters[] = {
      {0, 0, 0, D3D11_FILTER_MIN_MAG_MIP_POINT},
      {0, 0, 1, D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR},
      {0, 1, 0, D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT},
      {0, 1, 1, D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR},
      {1, 0, 0, D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT},
      {1, 0, 1, D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR},
      {1, 1, 0, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT},
      {1, 1, 1, D3D11_FILTER_MIN_MAG_MIP_LINEAR},
  };
  for (auto [mag, min, mip, filter] : filters) {
    SamplerDesc d;
    d.mag_filter = mag;
    d.min_filter = min;
    d.mip_filter = mip;
    EXPECT_EQ(SamplerManager::to_native(d).Filter, filter);
  }
  // The position in this table is the mode number. Modes 2 and 3 both become clamp.
  const D3D11_TEXTURE_ADDRESS_MODE modes[] = {D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_MIRROR,
                                              D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                                              D3D11_TEXTURE_ADDRESS_MIRROR_ONCE};
  for (std::uint32_t m = 0; m < 5; ++m) {
    SamplerDesc d;
    d.address_v = m;
    EXPECT_EQ(SamplerManager::to_native(d).AddressV, modes[m]);
  }
  SamplerDesc bad;
  bad.address_w = 5;
  EXPECT_THROW(SamplerManager::to_native(bad), excpt::InvalidConfigError);
  // The reset clears the bad address mode, so the second throw can come from the filter alone.
  bad = {};
  bad.min_filter = 2;
  EXPECT_THROW(SamplerManager::to_native(bad), excpt::InvalidConfigError);
}

TEST_F(ResourceTest, SamplerUpdateIsSeenThroughHandle) {
  auto sampler = ctx->create_sampler(SamplerDesc{});
  SamplerDesc d;
  d.max_lod = 4.0f;
  ctx->update_sampler(sampler->id, d);
  // The handle reads the updated description, so holders need not fetch a new handle after an
  // update.
  EXPECT_EQ(sampler->get_desc().max_lod, 4.0f);
  EXPECT_THROW(ctx->update_sampler(99, d), std::out_of_range);
}

TEST(Formats, MipCountsAndRoundTrip) {
  // The count follows the longer side: 1024 is 2 to the 10th, giving 11 levels, while 1000 lies
  // between 512 and 1024 and gives 10.
  EXPECT_EQ(mip_count(1024, 768), 11u);
  EXPECT_EQ(mip_count(1000, 1000), 10u);
  EXPECT_EQ(mip_count(1, 1), 1u);
  // The second format is what comes back from the first. Some trips change it: bgra16 returns as
  // rgba16, depth8 widens to depth16, and depth16_stencil8 becomes depth24_stencil8.
  const std::pair<const px::Format*, const px::Format*> trips[] = {
      {&px::rgba8, &px::rgba8},       {&px::bgra16, &px::rgba16},
      {&px::bgra32f, &px::rgba32f},   {&px::bgra8, &px::bgra8},
      {&px::r16, &px::r16},           {&px::rg32f, &px::rg32f},
      {&px::depth8, &px::depth16},    {&px::depth16_stencil8, &px::depth24_stencil8},
      {&px::depth32f, &px::depth32f}, {&px::depth32f_stencil8, &px::depth32f_stencil8},
  };
  for (auto [in, out] : trips) {
    EXPECT_TRUE(from_dxgi_format(to_dxgi_format(*in)) == *out);
  }
  EXPECT_THROW(to_dxgi_format(px::rgb8), std::invalid_argument);
  EXPECT_THROW(to_dxgi_format(px::yuv420p), std::invalid_argument);
  // The two directions fail differently: an unmapped engine format is an invalid argument, an
  // unmapped native one a configuration error.
  EXPECT_THROW(from_dxgi_format(platform::DXGI_FORMAT_NV12), excpt::InvalidConfigError);
  EXPECT_THROW(to_blend(10), std::invalid_argument);
  EXPECT_EQ(to_comparison(4), platform::D3D11_COMPARISON_LESS);
  // An unknown comparison falls back to less, whereas an unknown blend factor throws.
  EXPECT_EQ(to_comparison(99), platform::D3D11_COMPARISON_LESS);
}

TEST_F(ResourceTest, ShaderStagesAndRejectedBytes) {
  ShaderDesc vertex_only;
  vertex_only.vertex = test_support::quad_vertex_program();
  auto shader = ctx->create_shader("v", vertex_only);
  ASSERT_TRUE(shader);
  // The pixel stage is optional, and a shader without one leaves that part of its entry empty.
  EXPECT_FALSE(device->shaders.entry(shader->id).pixel);
  LogCapture log("device");
  ShaderDesc bad = vertex_only;
  bad.pixel = "not a program";
  // Failed compilation gives an empty handle and a log line, not an exception, so callers have to
  // test the result.
  EXPECT_FALSE(ctx->create_shader("bad", bad));
  EXPECT_TRUE(log.contains("Pixel Shader Compilation Failed"));
  auto next = ctx->create_shader("v2", vertex_only);
  // The rejected shader used up no id, so the next one follows directly.
  EXPECT_EQ(next->id, shader->id + 1);
}

// Creating the pipeline succeeds with primitive type 1. The error appears when the pipeline is
// applied to a context.
TEST_F(ResourceTest, PrimitiveTypeOtherThanTrianglesIsRefusedAtApply) {
  ShaderDesc s;
  s.vertex = test_support::quad_vertex_program();
  PipelineDesc desc;
  desc.shader = ctx->create_shader("s", s);
  desc.primitive_type = 1;
  desc.input_layout.attributes = {{2, 0, 0}, {1, 3, 3}};
  auto pipeline = ctx->create_pipeline(desc);
  BoundTargets targets(device->pipelines, device->shaders, device->native_device(), pipeline->id);
  // The group's context is shared, so its mutex is held while the pipeline is applied to it.
  std::lock_guard lock(device->group.mutex);
  EXPECT_THROW(apply_pipeline(targets, device->group.context.get()), excpt::InvalidConfigError);
}

// Handles dropped on other threads while this one creates: every registry
// keeps a consistent map.
TEST_F(ResourceTest, HandlesReleasedOnManyThreadsWhileCreating) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 200; ++i) {
        // The three handles die at the end of each turn, so every thread keeps adding and removing
        // entries while the others do the same, 200 times over.
        auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
        auto sampler = ctx->create_sampler(SamplerDesc{});
        auto texture = device->textures.create_texture(
            "t", make_sampled_render_target_texture(device->native_device(), texture_desc(2, 2)));
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // This is checked after the joins, when no thread can still hold a texture. A lost or doubled
  // removal would leave the count wrong.
  EXPECT_EQ(device->textures.size(), 0u);
}

} // namespace
} // namespace device_gpu_test
