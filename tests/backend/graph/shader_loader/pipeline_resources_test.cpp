// The shader store and the pipeline cache over shaders loaded from files, on
// the device on lavapipe; pipelines are drawn with to check what they carry.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/device/deferred_context_impl.h"
#include "backend/device/immediate_context_impl.h"
#include "backend/graph/pipeline_resources.h"
#include "backend/graph/shader_resources.h"
#include "loader_test_support.h"
#include "support/gpu_test.h"

namespace loader_test {
namespace {

using backend::GraphicsPipeline;
using backend::PipelineResources;
using backend::ShaderResources;
using shader_loader::IShaderLoader;
using shader_loader::ShaderEntry;
using utils::ImgSize;

// Hands out fixed entries; their attribute counts tell them apart.
class FixedLoader : public IShaderLoader {
public:
  explicit FixedLoader(std::vector<ShaderEntry> entries) : entries_(std::move(entries)) {}
  std::vector<ShaderEntry> get_all() const override { return entries_; }

private:
  std::vector<ShaderEntry> entries_;
};

TEST(ShaderResourcesTest, CopiesTheEntriesAndFindsTheFirstByExactName) {
  LogCapture backend_log("backend");
  std::unique_ptr<IShaderLoader> loader = std::make_unique<FixedLoader>(
      std::vector<ShaderEntry>{{"Phong Dir", nullptr, {{}}}, {"Phong Dir", nullptr, {{}, {}}}, {"Env", nullptr, {}}});
  const ShaderResources store(loader);
  EXPECT_TRUE(backend_log.contains("Shaders Loaded in Shader Resources"));
  loader.reset();

  EXPECT_EQ(store.get("Phong Dir").attributes.size(), 1u);
  EXPECT_EQ(store.get("Env").name, "Env");
  for (const std::string absent : {"phong dir", "Phong", "Phong Dir ", ""}) {
    const std::string message = "Shader " + absent + " Not present";
    try {
      store.get(absent);
      ADD_FAILURE() << absent;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
      EXPECT_TRUE(backend_log.contains(message));
    }
  }
}

// "Flat" and "Twin" are the same programs; "Broken" was rejected by the device.
class PipelineTest : public LoaderTest {
protected:
  void SetUp() override {
    LoaderTest::SetUp();
    // Built as the renderer does: the loader goes once the store has copied it.
    std::unique_ptr<IShaderLoader> loader = std::make_unique<shader_loader::FileShaderLoader>(
        write_description(description({shader("Flat"), shader("Twin"), shader("Broken", "bad.spv")})), *device);
    shaders = std::make_shared<ShaderResources>(loader);
    loader.reset();
    pipelines = std::make_unique<PipelineResources>(*device, shaders);
  }
  void TearDown() override {
    pipelines.reset();
    shaders.reset();
    LoaderTest::TearDown();
  }

  std::shared_ptr<ShaderResources> shaders;
  std::unique_ptr<PipelineResources> pipelines;
};

// Each request names the earlier request whose pipeline it must get back, or
// itself for a new one. Slots are replaced in insertion order; hits do not
// protect a slot. The empty slots hold 0 by 0 but never answer for it.
TEST_F(PipelineTest, CacheKeepsThreeSizesReplacedInInsertionOrder) {
  const ImgSize a{640, 480}, b{800, 600}, c{480, 640}, d{1, 1}, zero{0, 0};
  struct Case {
    const char* what;
    std::vector<ImgSize> sizes;
    std::vector<std::size_t> same_as;
  };
  const std::vector<Case> cases = {
      {"repeat", {a, a, a}, {0, 0, 0}},
      {"fourth size replaces the first", {a, b, c, d, c, a, b, c}, {0, 1, 2, 3, 2, 5, 6, 7}},
      {"a hit does not protect", {a, b, a, c, d, a}, {0, 1, 0, 3, 4, 5}},
      {"width and height both count", {a, c, a, c}, {0, 1, 0, 1}},
      {"0 by 0 first", {zero, zero, a, zero}, {0, 0, 2, 0}},
      {"0 by 0 beside unfilled slots", {a, zero, zero, b, zero}, {0, 1, 1, 3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PipelineResources cache(*device, shaders);
    LogCapture backend_log("backend");
    std::vector<std::shared_ptr<GraphicsPipeline>> got;
    std::size_t misses = 0;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      got.push_back(cache.get_pipeline("Flat", c.sizes[i]));
      ASSERT_TRUE(got[i]) << i;
      EXPECT_EQ(got[i], got[c.same_as[i]]) << i;
      for (std::size_t j = 0; j < i && c.same_as[i] == i; ++j) {
        EXPECT_NE(got[i], got[j]) << i << " is not new";
      }
      misses += c.same_as[i] == i && i > 0 ? 1 : 0;
    }
    // The first request of a name logs nothing; every later miss does.
    EXPECT_EQ(backend_log.count("Creating Pipeline Flat"), misses);
  }
}

TEST_F(PipelineTest, NamesNeverSharePipelines) {
  LogCapture backend_log("backend");
  const auto flat = pipelines->get_pipeline("Flat", {64, 64});
  const auto twin = pipelines->get_pipeline("Twin", {64, 64});
  EXPECT_NE(flat, twin);
  EXPECT_NE(flat->id, twin->id);
  EXPECT_EQ(pipelines->get_pipeline("Flat", {64, 64}), flat);
  EXPECT_FALSE(backend_log.contains("Creating Pipeline"));
}

TEST_F(PipelineTest, UnknownAndRejectedShadersFailClearly) {
  struct Case {
    const char* name;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Nope", "Shader Nope Not present"},
      {"Broken", "Shader Broken has no program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture backend_log("backend");
    LogCapture device_log("device");
    // Twice: a failed request leaves nothing behind in the cache.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        pipelines->get_pipeline(c.name, {32, 32});
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), c.message);
      }
    }
    EXPECT_EQ(backend_log.count(c.message), 2u);
    EXPECT_FALSE(backend_log.contains("Creating Pipeline"));
    EXPECT_FALSE(device_log.contains("Graphics Pipeline With ID"));
    EXPECT_TRUE(pipelines->get_pipeline("Flat", {32, 32}));
  }
}

// A pipeline made for a size draws a full-target quad only into that size's
// rectangle, through the inputs of its description.
TEST_F(PipelineTest, PipelineCarriesTheRequestedViewport) {
  constexpr std::uint32_t target_w = 16, target_h = 8;
  const auto ctx = std::make_shared<backend::ImmediateContextImpl>(*device);
  const auto target_desc = test_support::texture_desc(target_w, target_h);
  auto mesh = test_support::quad_mesh(*ctx);

  for (const ImgSize size : {ImgSize{16, 8}, ImgSize{8, 4}, ImgSize{4, 8}, ImgSize{16, 2}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const auto pipeline = pipelines->get_pipeline("Flat", size);
    const auto target = ctx->create_texture("target", target_desc, false);
    test_support::record_pass(*device, pipeline, test_support::PassTargets{target},
                              [&](backend::DeferredContextImpl& deferred) { deferred.draw_mesh(mesh->id); });

    const auto image = test_support::read_level0(*ctx, *target);
    for (std::uint32_t y = 0; y < target_h; ++y) {
      for (std::uint32_t x = 0; x < target_w; ++x) {
        const unsigned char* px = test_support::pixel_at(*image, x, y);
        const bool inside = x < size.width && y < size.height;
        const unsigned char expected[4] = {0, static_cast<unsigned char>(inside ? 255 : 0), 0,
                                           static_cast<unsigned char>(inside ? 255 : 0)};
        EXPECT_EQ(std::memcmp(px, expected, 4), 0) << x << "," << y;
      }
    }
  }
}

} // namespace
} // namespace loader_test
