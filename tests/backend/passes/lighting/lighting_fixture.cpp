/*
 * Builds the scene and camera the lighting tests draw, finds where a world point lands in the
 * picture, and records when passes are submitted and waited for. The recording is done by layers
 * of forwarders: the logging device hands out a logging pass system, which wraps each pass it
 * creates. All of them write to one vector held by reference, so it must outlive them. Set-up
 * makes the device first and tear-down runs the other way, because the pipeline lookup reaches
 * into the fixture's resources.
 */
#include "lighting_fixture.h"

#include <algorithm>
#include <numbers>

#include <glm/gtc/quaternion.hpp>

#include "backend/graph/primitive_meshes.h"
#include "backend/graph/shader_loader.h"
#include "backend/graph/shader_resources.h"
#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "backend/passes/camera_transforms.h"

namespace lighting_test {

namespace {

// The execute line is written before the inner call and the wait line after it returns. The log
// thus shows the order of submission and the order in which waits ended.
class LoggingPass : public IRenderPass {
public:
  LoggingPass(std::shared_ptr<IRenderPass> inner, std::string name, std::vector<std::string>& log)
      : inner_(std::move(inner)), name_(std::move(name)), log_(log) {}
  RenderPassTargets targets() override { return inner_->targets(); }
  void execute() override {
    log_.push_back("execute " + name_);
    inner_->execute();
  }
  RenderPassStatus status() override { return inner_->status(); }
  void wait() override {
    inner_->wait();
    log_.push_back("wait " + name_);
  }

private:
  std::shared_ptr<IRenderPass> inner_;
  std::string name_;
  std::vector<std::string>& log_;
};

class LoggingPassSystem : public IRenderPassSystem {
public:
  LoggingPassSystem(std::shared_ptr<IRenderPassSystem> inner, std::vector<std::string>& log)
      : inner_(std::move(inner)), log_(log) {}
  std::shared_ptr<IRenderPass> create_pass(std::string_view name, const std::function<void(IDeviceContext<1>&)>& record,
                                           const std::shared_ptr<GraphicsPipeline>& pipeline,
                                           const RenderPassTargets& targets, const PassRenderState& state) override {
    // The name is copied into a string, since the view passed in may not live as long as the pass.
    return std::make_shared<LoggingPass>(inner_->create_pass(name, record, pipeline, targets, state), std::string(name),
                                         log_);
  }

private:
  std::shared_ptr<IRenderPassSystem> inner_;
  std::vector<std::string>& log_;
};

} // namespace

std::shared_ptr<IRenderPassSystem> LoggingDevice::create_render_pass_system() {
  return std::make_shared<LoggingPassSystem>(inner_.create_render_pass_system(), log_);
}

void LightingTest::SetUp() {
  // The base fixture must run first: everything below uses its device.
  GpuTest::SetUp();
  logging_device = std::make_unique<LoggingDevice>(*device, log);
  std::unique_ptr<shader_loader::IShaderLoader> loader =
      std::make_unique<shader_loader::FileShaderLoader>(KELVO_RESOURCES_DIR "/materials.json", *device);
  // Pipelines are made on the real device; only passes need the logging one.
  pipeline_resources = std::make_unique<PipelineResources>(*device, std::make_shared<ShaderResources>(loader));
  // The lambda looks up the resources through this on each call, so it must not be called once
  // they are reset.
  pipelines = [this](std::string_view name, const utils::ImgSize& size) {
    return pipeline_resources->get_pipeline(name, size);
  };
}

void LightingTest::TearDown() {
  // Resources go before the device that owns their registries.
  meshes.clear();
  // Cleared before the resources it would otherwise reach through a null pointer.
  pipelines = nullptr;
  pipeline_resources.reset();
  logging_device.reset();
  GpuTest::TearDown();
}

Camera LightingTest::camera(std::uint64_t size) {
  Camera c;
  c.dimension = {size, size};
  // Wide enough that the far ground point stays in the picture.
  c.fovy = 60.0;
  c.position = {0.0f, 8.0f, 12.0f};
  // The negated position, so the view ray runs through the origin and the origin lands in the
  // picture's centre.
  c.front_vector = glm::normalize(glm::vec3(0.0f, -8.0f, -12.0f));
  c.up_vector = {0.0f, 1.0f, 0.0f};
  c.id = kCameraId;
  return c;
}

std::shared_ptr<CommandList> LightingTest::scene() {
  auto plane = make_plane_mesh(*ctx, {10.0f, 10.0f}, {1, 1});
  auto box = make_box_mesh(*ctx, {1.0f, 1.0f, 1.0f}, {1, 1, 1});
  // Each call replaces the meshes of the call before. The plane comes first, and tests rely on
  // that order to fetch it.
  meshes = {plane, box};

  auto commands = std::make_shared<CommandList>();
  cmd_list::Material grey;
  grey.ambient = {0.2f, 0.2f, 0.2f, 1.0f};
  grey.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
  grey.specular = {0.0f, 0.0f, 0.0f, 1.0f};
  commands->add_material(grey);
  Instance ground;
  // Minus 90 degrees about x turns the z axis onto y, so the plane lies flat and faces up.
  ground.rotation = glm::angleAxis(-0.5f * std::numbers::pi_v<float>, glm::vec3(1.0f, 0.0f, 0.0f));
  commands->add_instance(ground);
  commands->add_mesh({plane->mesh, false});
  Instance floating;
  floating.position = {0.0f, 4.0f, 0.0f};
  // Each instance is added just before the mesh it places; the one material, added first, serves
  // both.
  commands->add_instance(floating);
  commands->add_mesh({box->mesh, false});
  return commands;
}

std::shared_ptr<Texture> LightingTest::skybox(const std::array<unsigned char, 4>& colour) {
  TextureDesc desc;
  desc.meta = utils::ImageMetaData({4, 4}, utils::pixel::rgba8, {});
  desc.target = texture::target_type::cube_map;
  auto cube = ctx->create_texture("environment", desc, false);
  std::vector<utils::Image> faces;
  for (int f = 0; f < 6; ++f) {
    utils::Image face({4, 4}, utils::pixel::rgba8);
    for (std::size_t i = 0; i < face.data.size(); i += 4) {
      std::copy(colour.begin(), colour.end(), face.data.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Six faces are needed for a cube; each is moved, as its pixels are not used again here.
    faces.push_back(std::move(face));
  }
  ctx->update_cube_texture(cube, faces);
  return cube;
}

std::unique_ptr<CameraPasses> LightingTest::camera_passes() {
  // The chain gets the address of the fixture's lookup, so it should be destroyed before the
  // fixture clears that member.
  return std::make_unique<CameraPasses>(*logging_device, &pipelines);
}

// Projects the point and scales it to pixels, flipping y because rows count downwards. In a
// 64-pixel picture the origin gives 0 in both axes, so x = y = 0.5 * 64 = 32. The camera is
// rebuilt from the image's width, so the image must be square.
int LightingTest::red_at(const utils::Image& image, const glm::vec3& world) {
  const Camera c = camera(image.meta.size.width);
  const glm::vec4 clip = camera_projection(c) * compute_camera_view(c) * glm::vec4(world, 1.0f);
  const float x = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(image.meta.size.width);
  const float y = (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(image.meta.size.height);
  // Points behind the camera have w at or below zero and would otherwise project to plausible
  // pixels. The range tests must also come before the casts, since a negative float has no defined
  // unsigned value.
  const bool inside = clip.w > 0.0f && x >= 0.0f && y >= 0.0f && x < static_cast<float>(image.meta.size.width) &&
                      y < static_cast<float>(image.meta.size.height);
  EXPECT_TRUE(inside) << "outside the picture: " << world.x << ", " << world.y << ", " << world.z;
  // EXPECT_TRUE records the failure but carries on, so this return keeps the read inside the
  // image. No real channel equals -1.
  if (!inside) {
    return -1;
  }
  return test_support::pixel_at(image, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y))[0];
}

std::unique_ptr<utils::Image> LightingTest::read(const std::shared_ptr<Texture>& texture) {
  return test_support::read_level0(*ctx, *texture);
}

} // namespace lighting_test
