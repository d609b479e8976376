/*
 * Builds the pipelines that container tests draw with, on top of the device from GpuTest, and
 * offers helpers that make cameras and textures and read textures back. SetUp and TearDown mirror
 * each other, because the factory uses the pipeline resources and those use the device.
 */
#include "containers_fixture.h"

#include <algorithm>
#include <vector>

#include "backend/graph/shader_loader.h"
#include "backend/graph/shader_resources.h"

namespace containers_test {

void ContainersTest::SetUp() {
  GpuTest::SetUp();
  std::unique_ptr<shader_loader::IShaderLoader> loader =
      std::make_unique<shader_loader::FileShaderLoader>(KELVO_RESOURCES_DIR "/materials.json", *device);
  pipeline_resources = std::make_unique<PipelineResources>(*device, std::make_shared<ShaderResources>(loader));
  // Looks up `pipeline_resources` through `this` on each call, so it works only between SetUp and
  // TearDown.
  pipelines = [this](std::string_view name, const utils::ImgSize& size) {
    return pipeline_resources->get_pipeline(name, size);
  };
}

void ContainersTest::TearDown() {
  // The factory goes first, then the resources, and the device last, as each depends on the next.
  pipelines = nullptr;
  pipeline_resources.reset();
  GpuTest::TearDown();
}

Camera ContainersTest::camera(std::uint32_t id, std::uint64_t width, std::uint64_t height) {
  Camera c;
  c.id = id;
  c.dimension = {width, height};
  c.position = {0.0f, 0.0f, -5.0f};
  return c;
}

std::unique_ptr<utils::Image> ContainersTest::read(const std::shared_ptr<Texture>& texture) {
  return test_support::read_level0(*ctx, *texture);
}

std::shared_ptr<Texture> ContainersTest::sky(const std::array<unsigned char, 4>& colour) {
  TextureDesc desc;
  desc.meta = utils::ImageMetaData({4, 4}, utils::pixel::rgba8, {});
  desc.target = texture::target_type::cube_map;
  auto cube = ctx->create_texture("sky", desc, false);
  std::vector<utils::Image> faces;
  for (int f = 0; f < 6; ++f) {
    utils::Image face({4, 4}, utils::pixel::rgba8);
    // One step is one rgba8 pixel of 4 bytes, so a 4 x 4 face of 64 bytes takes 16 steps.
    for (std::size_t i = 0; i < face.data.size(); i += 4) {
      std::copy(colour.begin(), colour.end(), face.data.begin() + static_cast<std::ptrdiff_t>(i));
    }
    faces.push_back(std::move(face));
  }
  ctx->update_cube_texture(cube, faces);
  return cube;
}

} // namespace containers_test
