// An imported model drawn by the real renderer on lavapipe.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "backend/graph/material_manager.h"
#include "backend/pass_base/instance.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/scene.h"
#include "engine/translation_component.h"
#include "model_fixtures.h"
#include "modelio/scene_importer.h"
#include "scene_fixture.h"

namespace modelio_test {
namespace {

using namespace ostrel;
using render_system_test::kSize;

class ImportedRenderTest : public render_system_test::SceneTest {
protected:
  void TearDown() override {
    scene.root_objects().clear();
    SceneTest::TearDown();
  }

  // Pushes every drawn object of the scene as the engine's render system does.
  void push_scene() {
    scene.for_each_pre_order([this](const std::shared_ptr<engine::IGameObject>& object) {
      auto meshes = object->get_component<engine::MeshComponent>();
      if (!meshes) {
        return;
      }
      auto list = object->get_component<engine::MaterialComponent>();
      auto world = object->get_component<engine::TranslationComponent>()->world_transform();
      ASSERT_TRUE(world);
      for (std::size_t i = 0; i < meshes->meshes()->size(); ++i) {
        if (list && i < list->materials().size()) {
          renderer->push_material(*list->materials()[i].lock());
        }
        renderer->push_instance(backend::Instance{world->translation, world->scale, world->orientation});
        renderer->push_mesh((*meshes->meshes())[i]);
      }
    });
  }

  engine::Scene scene{{}};
  backend::MaterialManager materials;
  model_fixtures::TempDir dir;
};

TEST_F(ImportedRenderTest, ImportedQuadIsDrawnInItsMaterialColour) {
  dir.write("quad.obj", model_fixtures::obj_quad(1.0f));
  dir.write("quad.mtl", model_fixtures::obj_quad_material(1.0f));
  auto root = modelIO::SceneImporter::importer((dir.path() / "quad.obj").string(),
                                               [this]() -> engine::Scene& { return scene; }, {}, *ctx, materials, {});
  ASSERT_TRUE(root);
  const std::uint32_t camera = add_camera();
  add_light();
  const std::uint32_t screen = add_screen();
  add_pipe(camera, screen);
  // The first frame makes the screen's texture; the picture then takes three more to reach it.
  push_scene();
  renderer->render();
  clear_screen(screen);
  for (int i = 0; i < 4; ++i) {
    push_scene();
    renderer->render();
  }
  const auto image = test_support::read_level0(*ctx, *renderer->screen_service().get(screen)->get().get_texture());
  const unsigned char* centre = test_support::pixel_at(*image, kSize / 2, kSize / 2);
  // Lit head-on by white light: the diffuse red shows, green and blue do not.
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(centre[1], 30);
  EXPECT_LT(centre[2], 30);
  // The quad covers the middle only; the corners keep the cleared screen.
  EXPECT_EQ(test_support::pixel_at(*image, 1, 1)[0], 0);
  EXPECT_EQ(test_support::pixel_at(*image, kSize - 2, kSize - 2)[0], 0);
  if (const char* out = std::getenv("KELVO_MODELIO_RENDER_OUT")) {
    std::ofstream file(out, std::ios::binary);
    file << "P6\n" << kSize << " " << kSize << "\n255\n";
    for (std::uint64_t y = 0; y < kSize; ++y) {
      for (std::uint64_t x = 0; x < kSize; ++x) {
        file.write(reinterpret_cast<const char*>(test_support::pixel_at(*image, x, y)), 3);
      }
    }
  }
}

} // namespace
} // namespace modelio_test
