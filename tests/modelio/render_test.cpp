// Imported models drawn by the real renderer on lavapipe. Each picture is also written as a PNG
// into "render_out" beside the test program, to be looked at.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/image.h"
#include "backend/graph/material_manager.h"
#include "backend/pass_base/instance.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/scene.h"
#include "engine/translation_component.h"
#include "model_fixtures.h"
#include "modelio/scene_importer.h"
#include "modelio/texture_reader.h"
#include "scene_fixture.h"
#include "support/log_capture.h"

namespace modelio_test {
namespace {

using namespace ostrel;
using render_system_test::kSize;

class ImportedRenderTest : public render_system_test::SceneTest {
protected:
  void TearDown() override {
    // Meshes and the materials' textures go back to the device while it exists.
    scene.root_objects().clear();
    materials.clear();
    SceneTest::TearDown();
  }

  std::shared_ptr<engine::IGameObject> import(const std::filesystem::path& file) {
    return modelIO::SceneImporter::importer(
        file.string(), [this]() -> engine::Scene& { return scene; }, {}, *ctx, materials,
        modelIO::file_texture_loader(file, *ctx));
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

  // The scene as the camera sees it, lit head-on; also written to render_out/<name>.png.
  std::unique_ptr<utils::Image> picture(const std::string& name) {
    if (screen == 0) {
      const std::uint32_t camera = add_camera();
      add_light();
      screen = add_screen();
      add_pipe(camera, screen);
      // The first frame makes the screen's texture.
      push_scene();
      renderer->render();
    }
    // The picture takes three frames to reach the screen.
    clear_screen(screen);
    for (int i = 0; i < 4; ++i) {
      push_scene();
      renderer->render();
    }
    auto image = test_support::read_level0(*ctx, *renderer->screen_service().get(screen)->get().get_texture());
    std::filesystem::create_directories("render_out");
    utils::write_png("render_out/" + name + ".png", *image);
    return image;
  }

  engine::Scene scene{{}};
  backend::MaterialManager materials;
  model_fixtures::TempDir dir;
  std::uint32_t screen = 0;
};

TEST_F(ImportedRenderTest, ImportedQuadIsDrawnInItsMaterialColour) {
  dir.write("quad.obj", model_fixtures::obj_quad(1.0f));
  dir.write("quad.mtl", model_fixtures::obj_quad_material(1.0f));
  ASSERT_TRUE(import(dir.path() / "quad.obj"));
  const auto image = picture("red_quad");
  const unsigned char* centre = test_support::pixel_at(*image, kSize / 2, kSize / 2);
  // Lit head-on by white light: the diffuse red shows, green and blue do not.
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(centre[1], 30);
  EXPECT_LT(centre[2], 30);
  // The quad covers the middle only; the corners keep the cleared screen.
  EXPECT_EQ(test_support::pixel_at(*image, 1, 1)[0], 0);
  EXPECT_EQ(test_support::pixel_at(*image, kSize - 2, kSize - 2)[0], 0);
}

// The textured quad in the formats and texture references models come with; none of them names
// an ambient colour. Each must be opaque where it covers the screen and show its picture upright.
TEST_F(ImportedRenderTest, TexturedModelsShowTheirTextureOpaque) {
  const std::vector<std::uint8_t> png = model_fixtures::quadrant_png();
  const std::string png_text(png.begin(), png.end());
  const struct Case {
    const char* name;
    std::function<std::filesystem::path(const model_fixtures::TempDir&)> write;
  } cases[] = {
      {"obj_backslash",
       [&](const model_fixtures::TempDir& d) {
         std::filesystem::create_directories(d.path() / "maps");
         d.write("maps/paint.png", png_text);
         d.write("quad.mtl", model_fixtures::obj_textured_material("maps\\paint.png"));
         return d.write("quad.obj", model_fixtures::obj_textured_quad());
       }},
      {"obj_slash",
       [&](const model_fixtures::TempDir& d) {
         std::filesystem::create_directories(d.path() / "maps");
         d.write("maps/paint.png", png_text);
         d.write("quad.mtl", model_fixtures::obj_textured_material("./maps/paint.png"));
         return d.write("quad.obj", model_fixtures::obj_textured_quad());
       }},
      {"gltf_file",
       [&](const model_fixtures::TempDir& d) {
         d.write("paint.png", png_text);
         return d.write("quad.gltf", model_fixtures::gltf_textured_quad("paint.png"));
       }},
      {"gltf_data_uri",
       [&](const model_fixtures::TempDir& d) {
         return d.write("quad.gltf", model_fixtures::gltf_textured_quad(model_fixtures::data_uri("image/png", png)));
       }},
      {"glb",
       [&](const model_fixtures::TempDir& d) { return d.write("quad.glb", model_fixtures::glb_textured_quad(png)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model_fixtures::TempDir folder;
    test_support::LogCapture log("importer");
    ASSERT_TRUE(import(c.write(folder)));
    const auto image = picture(c.name);
    scene.root_objects().clear();
    EXPECT_EQ(log.text().find("cannot be read"), std::string::npos) << log.text();
    // The quad covers the middle half of the screen; a quarter of the way in from each corner
    // lies in one quadrant of the picture.
    const std::uint64_t near = kSize * 3 / 8;
    const std::uint64_t far = kSize * 5 / 8;
    const struct {
      std::uint64_t x, y;
      int r, g, b;
    } expected[] = {{near, near, 1, 0, 0}, {far, near, 0, 1, 0}, {near, far, 0, 0, 1}, {far, far, 1, 1, 1}};
    for (const auto& e : expected) {
      const unsigned char* p = test_support::pixel_at(*image, e.x, e.y);
      SCOPED_TRACE(::testing::Message() << "at " << e.x << "," << e.y);
      EXPECT_EQ(p[3], 255);
      EXPECT_EQ(p[0] > 200, e.r == 1) << int(p[0]);
      EXPECT_EQ(p[1] > 200, e.g == 1) << int(p[1]);
      EXPECT_EQ(p[2] > 200, e.b == 1) << int(p[2]);
    }
  }
}

} // namespace
} // namespace modelio_test
