// Imported models drawn by the real renderer on lavapipe. Each picture is also written as a PNG
// into "render_out" beside the test program, to be looked at.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "backend/graph/material_manager.h"
#include "backend/pass_base/instance.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "base/image.h"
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

  // Pushes every drawn object of the scene as the engine's render system does, after the box
  // when there is one.
  void push_scene() {
    if (box_at) {
      push_box(*box_at);
    }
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
  std::optional<glm::vec3> box_at;
};

// A model of points or lines only, or one with an empty mesh, beside a lit box: the box keeps every
// lit pixel it has alone, and the model's own triangles are drawn.
TEST_F(ImportedRenderTest, ALitBoxBesideAModelOfPointsLinesOrAnEmptyMeshKeepsItsLitPixels) {
  box_at = glm::vec3(-1.0f, 0.0f, 0.0f);
  const auto alone = picture("box_alone");
  std::size_t lit = 0;
  for (std::uint64_t i = 0; i < kSize * kSize; ++i) {
    lit += test_support::pixel_at(*alone, i % kSize, i / kSize)[0] > 150 ? 1 : 0;
  }
  ASSERT_GT(lit, 50u);
  const std::string triangle = "facet normal 0 0 -1\nouter loop\nvertex 0.5 -0.5 0\nvertex 1 0.5 0\n"
                               "vertex 1.5 -0.5 0\nendloop\nendfacet\n";
  const struct {
    const char* name;
    std::string text;
    bool drawn;
  } cases[] = {
      {"points_only.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.5 1\nv 0.2 0.8 0.5\np 1 2 3 4 5 6\n", false},
      {"line_only.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n", false},
      {"triangle_with_empty_solid.stl", "solid testTriangle\n" + triangle + "endsolid\nsolid emptySolid\nendsolid\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(import(dir.write(c.name, c.text)));
    const auto image = picture(std::string("beside_") + c.name);
    scene.root_objects().clear();
    std::size_t changed = 0;
    std::size_t model = 0;
    for (std::uint64_t i = 0; i < kSize * kSize; ++i) {
      const unsigned char* before = test_support::pixel_at(*alone, i % kSize, i / kSize);
      const unsigned char* now = test_support::pixel_at(*image, i % kSize, i / kSize);
      if (before[0] > 150) {
        changed += std::equal(before, before + 4, now) ? 0 : 1;
      } else {
        model += std::equal(before, before + 4, now) ? 0 : 1;
      }
    }
    EXPECT_EQ(changed, 0u);
    if (c.drawn) {
      EXPECT_GT(model, 20u);
    } else {
      EXPECT_EQ(model, 0u);
    }
  }
}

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
  using Writer = std::function<std::filesystem::path(const model_fixtures::TempDir&)>;
  // The OBJ quad whose material names `texture` for the picture written at `file` in the model's folder.
  const auto obj = [](const std::string& texture, const std::string& file, const std::string& picture) -> Writer {
    return [=](const model_fixtures::TempDir& d) {
      std::filesystem::create_directories((d.path() / file).parent_path());
      d.write(file, picture);
      d.write("quad.mtl", model_fixtures::obj_textured_material(texture));
      return d.write("quad.obj", model_fixtures::obj_textured_quad());
    };
  };
  const struct Case {
    const char* name;
    Writer write;
  } cases[] = {
      {"obj_backslash", obj("maps\\paint.png", "maps/paint.png", png_text)},
      {"obj_slash", obj("./maps/paint.png", "maps/paint.png", png_text)},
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
      // Names as authors leave them: another case than the files have, and paths of their own machine.
      {"obj_other_case", obj("MAPS\\PAINT.PNG", "maps/paint.png", png_text)},
      {"obj_absolute_elsewhere", obj("/home/author/project/maps/paint.png", "paint.png", png_text)},
      {"obj_drive_path", obj("Q:\\ASSIMP\\MAPS\\PAINT.PNG", "paint.png", png_text)},
      {"obj_absolute_here",
       [&](const model_fixtures::TempDir& d) {
         return obj((d.path() / "paint.png").string(), "paint.png", png_text)(d);
       }},
      // A diffuse texture and no diffuse colour.
      {"gltf1_file",
       [&](const model_fixtures::TempDir& d) {
         d.write("paint.png", png_text);
         return d.write("quad.gltf", model_fixtures::gltf1_textured_quad("paint.png"));
       }},
      {"obj_tga_rle", obj("paint.tga", "paint.tga", model_fixtures::quadrant_picture_as("tga_rle"))},
      {"obj_tga", obj("paint.tga", "paint.tga", model_fixtures::quadrant_picture_as("tga"))},
      {"obj_bmp", obj("paint.bmp", "paint.bmp", model_fixtures::quadrant_picture_as("bmp"))},
      {"obj_bmp_top_down", obj("paint.bmp", "paint.bmp", model_fixtures::quadrant_picture_as("bmp_top_down"))},
      // What a picture is comes from its bytes, not its name.
      {"obj_bmp_named_png", obj("paint.png", "paint.png", model_fixtures::quadrant_picture_as("bmp"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model_fixtures::TempDir folder;
    test_support::LogCapture log("importer");
    ASSERT_TRUE(import(c.write(folder)));
    const auto image = picture(c.name);
    scene.root_objects().clear();
    EXPECT_EQ(log.text().find("cannot be read"), std::string::npos) << log.text();
    // A texture that is found is not reported missing on the way.
    EXPECT_EQ(log.text().find("not found"), std::string::npos) << log.text();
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
