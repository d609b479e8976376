/*
 * Builds small scenes through the renderer's services and reads the outcome back from a screen's
 * texture. The add functions return ids, and add_pipe looks up the camera and screen by them, so
 * both must be created before the pipe that joins them. Each frame pushes the box anew and then
 * renders. The camera stands at z = -6 looking along +z, so a box at the origin lands in the
 * middle of the picture.
 */
#include "scene_fixture.h"

#include "backend/graph/material_properties.h"
#include "backend/graph/primitive_meshes.h"

namespace render_system_test {

void SceneTest::SetUp() {
  GpuTest::SetUp();
  renderer = std::make_unique<RendererImpl>(*device, KELVO_RESOURCES_DIR "/materials.json");
  box = make_box_mesh(*ctx, {1.0f, 1.0f, 1.0f}, {1, 1, 1});
}

void SceneTest::TearDown() {
  // The box and the renderer hold device resources, so both go before the base class takes the
  // device down.
  box.reset();
  renderer.reset();
  GpuTest::TearDown();
}

std::uint32_t SceneTest::add_camera() {
  auto created = renderer->camera_service().create();
  Camera& camera = created.object;
  camera.dimension = {kSize, kSize};
  camera.position = {0.0f, 0.0f, -6.0f};
  camera.front_vector = {0.0f, 0.0f, 1.0f};
  return created.id;
}

std::uint32_t SceneTest::add_light(const glm::vec3& colour) {
  auto created = renderer->light_service().create();
  Light& light = created.object;
  light.color = colour;
  light.rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  light.direction = {0.0f, 0.0f, 1.0f};
  light.shadow_enabled = false;
  return created.id;
}

std::uint32_t SceneTest::add_screen() {
  auto created = renderer->screen_service().create();
  created.object.width = static_cast<float>(kSize);
  created.object.height = static_cast<float>(kSize);
  return created.id;
}

std::uint32_t SceneTest::add_pipe(std::uint32_t camera, std::uint32_t screen) {
  auto created = renderer->pipe_service().create();
  // Ids start at 1, so 0 is free to mean that the pipe gets no camera, or no screen below.
  if (camera != 0) {
    created.object.set_camera(renderer->camera_service().get(camera)->get());
  }
  if (screen != 0) {
    created.object.set_screen(renderer->screen_service().get(screen)->get());
  }
  return created.id;
}

void SceneTest::push_box(const glm::vec3& position) {
  Material material("default", "box", 1);
  // Ambient 0.2 and diffuse 0.8 add up to 1.0 under a white light facing the box, and specular is
  // black so that no highlight disturbs the numbers.
  material::set_ambient(material.properties, {0.2f, 0.2f, 0.2f, 1.0f});
  material::set_diffuse(material.properties, {0.8f, 0.8f, 0.8f, 1.0f});
  material::set_specular(material.properties, {0.0f, 0.0f, 0.0f, 1.0f});
  renderer->push_material(material);
  Instance at;
  at.position = position;
  renderer->push_instance(at);
  renderer->push_mesh(box);
}

void SceneTest::frame() {
  push_box();
  renderer->render();
}

void SceneTest::clear_screen(std::uint32_t screen) {
  const auto texture = renderer->screen_service().get(screen)->get().get_texture();
  ASSERT_TRUE(texture);
  ctx->update_texture(texture, utils::Image({kSize, kSize}, utils::pixel::rgba8));
}

int SceneTest::screen_red(std::uint32_t screen, std::uint64_t x, std::uint64_t y) {
  const auto texture = renderer->screen_service().get(screen)->get().get_texture();
  if (!texture) {
    // No colour byte can be -1, so a missing texture is not mistaken for a black pixel.
    return -1;
  }
  const auto image = test_support::read_level0(*ctx, *texture);
  return test_support::pixel_at(*image, x, y)[0];
}

} // namespace render_system_test
