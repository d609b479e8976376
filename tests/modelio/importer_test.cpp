// Whole imports through the exported entry points, from model files the tests write.

#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <fstream>
#include <numbers>
#include <utility>

#include "backend/graph/material_properties.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "engine/action_component.h"
#include "engine/graphics_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/skeleton_component.h"
#include "engine/translation_component.h"
#include "import_fixture.h"
#include "modelio/model_read.h"
#include "modelio/scene_importer.h"
#include "modelio/texture_reader.h"
#include "support/log_capture.h"

namespace modelio_test {
namespace {

using engine::TranslationComponent;
constexpr float half_pi = std::numbers::pi_v<float> / 2.0f;

TEST_F(ImportTest, HierarchyKeepsNodesTransformsAndRepeatedNames) {
  dir.write("tree.dae", model_fixtures::collada_hierarchy());
  test_support::LogCapture log("importer");
  DefaultLogCapture default_log;
  auto root = import("tree.dae");
  ASSERT_TRUE(root);
  ASSERT_EQ(scene.root_objects().size(), 1u);
  EXPECT_EQ(scene.root_objects()[0], root);
  // A model without geometry is flagged incomplete: said once, and imported all the same.
  EXPECT_EQ(default_log.count("Import Path " + (dir.path() / "tree.dae").string() + " Cause "), 1u)
      << default_log.text();

  // Breadth-first: every object goes under its own parent's object, whatever the names say.
  std::vector<std::string> added;
  for (const auto& line : log.lines()) {
    if (line.rfind("Adding Obj", 0) == 0) {
      added.push_back(line);
    }
  }
  // The reader puts the visual scene's node above the model's own root.
  ASSERT_EQ(added.size(), 9u);
  EXPECT_EQ(added[0], "Adding Obj Scene in Scene");
  const std::size_t first = 1;
  EXPECT_EQ(added[first + 0], "Adding Obj root with parent Scene in Scene");
  EXPECT_EQ(added[first + 1], "Adding Obj a with parent root in Scene");
  EXPECT_EQ(added[first + 2], "Adding Obj b with parent root in Scene");
  EXPECT_EQ(added[first + 3], "Adding Obj c with parent a in Scene");
  EXPECT_EQ(added[first + 4], "Adding Obj d with parent a in Scene");
  EXPECT_EQ(added[first + 5], "Adding Obj b with parent b in Scene");
  EXPECT_EQ(added[first + 6], "Adding Obj twin with parent c in Scene");
  EXPECT_EQ(added[first + 7], "Adding Obj twin with parent c in Scene");

  EXPECT_EQ(root->name(), "Scene");
  auto model_root = child(root, "root");
  ASSERT_TRUE(model_root);
  auto a = child(model_root, "a");
  auto b = child(model_root, "b");
  ASSERT_TRUE(a && b);
  auto c = child(a, "c");
  auto d = child(a, "d");
  ASSERT_TRUE(c && d);

  const auto& ta = *a->get_component<TranslationComponent>();
  EXPECT_EQ(ta.translate, glm::vec3(3, 4, 5));
  EXPECT_EQ(ta.scale, glm::vec3(1, 1, 1));
  EXPECT_EQ(ta.rotate, glm::vec3(0, 0, 0));
  const auto& tc = *c->get_component<TranslationComponent>();
  EXPECT_NEAR(tc.rotate.x, half_pi, 1e-5);
  EXPECT_NEAR(tc.rotate.y, 0.0f, 1e-5);
  EXPECT_NEAR(tc.rotate.z, 0.0f, 1e-5);
  // 90 degrees about y takes the special pitch branch.
  const auto& td = *d->get_component<TranslationComponent>();
  EXPECT_NEAR(td.rotate.x, 0.0f, 1e-5);
  EXPECT_NEAR(td.rotate.y, half_pi, 1e-3);

  // A child named like its parent is its own object under it: no cycle.
  auto b_child = child(b, "b");
  ASSERT_TRUE(b_child);
  EXPECT_NE(b_child, b);
  EXPECT_EQ(b_child->parent().lock(), b);
  EXPECT_TRUE(b_child->children().empty());

  // Two siblings of one name stay two objects with their own transforms.
  auto twin0 = child(c, "twin", 0);
  auto twin1 = child(c, "twin", 1);
  ASSERT_TRUE(twin0 && twin1);
  EXPECT_NE(twin0, twin1);
  EXPECT_EQ(twin0->get_component<TranslationComponent>()->translate.x, 1.0f);
  EXPECT_EQ(twin1->get_component<TranslationComponent>()->translate.x, 2.0f);

  // Nothing in the tree is its own ancestor.
  for (const auto& object : all_objects()) {
    for (auto up = object->parent().lock(); up; up = up->parent().lock()) {
      ASSERT_NE(up, object);
    }
  }
}

TEST_F(ImportTest, MultiMeshNodeSkipsPointsAndLinesAndReadsMaterials) {
  dir.write("pair.obj", model_fixtures::obj_two_materials());
  dir.write("pair.mtl", model_fixtures::obj_materials());
  test_support::LogCapture log("importer");
  auto root = import("pair.obj");
  ASSERT_TRUE(root);
  std::shared_ptr<engine::IGameObject> pair;
  for (const auto& object : all_objects()) {
    if (object->name() == "pair") {
      pair = object;
    }
  }
  ASSERT_TRUE(pair);
  auto meshes = pair->get_component<engine::MeshComponent>();
  ASSERT_TRUE(meshes);
  ASSERT_TRUE(pair->get_component<engine::GraphicsComponent>());
  ASSERT_EQ(meshes->meshes()->size(), 2u);
  // Points and lines stay out of the triangle list; the two triangles of the red part remain.
  std::vector<std::size_t> triangle_counts;
  for (const auto& mesh : *meshes->meshes()) {
    const std::size_t vertices = attribute_of<float, 3>(*mesh, 0).size();
    for (const auto& triangle : triangles_of(*mesh)) {
      for (auto index : triangle) {
        EXPECT_LT(index, vertices);
      }
    }
    triangle_counts.push_back(triangles_of(*mesh).size());
  }
  std::sort(triangle_counts.begin(), triangle_counts.end());
  EXPECT_EQ(triangle_counts, (std::vector<std::size_t>{1, 2}));

  auto material_component = pair->get_component<engine::MaterialComponent>();
  ASSERT_TRUE(material_component);
  ASSERT_EQ(material_component->materials().size(), 2u);
  std::shared_ptr<backend::Material> red;
  for (const auto& weak : material_component->materials()) {
    auto m = weak.lock();
    ASSERT_TRUE(m);
    if (m->name == "red") {
      red = m;
    }
  }
  ASSERT_TRUE(red);
  EXPECT_EQ(backend::material::get_diffuse(red->properties), backend::material::Color(1, 0, 0, 1));
  EXPECT_EQ(backend::material::get_shineness(red->properties), 32.0f);
  // No texture map and no loader: one warning for the texture, and no texture.
  EXPECT_EQ(log.line_count("Texture red.png not found in texture container "), 1u);
  EXPECT_EQ(log.count("not found in Assets"), 0u);
  EXPECT_FALSE(backend::material::get_diffuse_texture(red->properties));
}

// Only triangles are drawn: a model of nothing else comes in as an empty group, said once, and a
// model that has triangles beside them keeps those alone.
TEST_F(ImportTest, PointsLinesAndEmptyMeshesAreLeftOut) {
  const std::string triangle = "solid triangle\nfacet normal 0 0 -1\nouter loop\nvertex 0 0 0\nvertex 0 1 0\n"
                               "vertex 1 0 0\nendloop\nendfacet\nendsolid\n";
  const struct Case {
    const char* name;
    std::string text;
    std::size_t triangles;
  } cases[] = {
      {"points.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.5 1\nv 0.2 0.8 0.5\np 1 2 3 4 5 6\n", 0},
      {"lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n", 0},
      {"empty.stl", "solid empty\nendsolid\n", 0},
      {"triangle_and_empty.stl", triangle + "solid empty\nendsolid\n", 1},
      {"empty_and_triangle.stl", "solid empty\nendsolid\n" + triangle, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.name, c.text);
    test_support::LogCapture log("importer");
    const auto root = import(c.name);
    ASSERT_TRUE(root);
    std::size_t triangles = 0;
    for (const auto& object : all_objects()) {
      if (const auto meshes = object->get_component<engine::MeshComponent>()) {
        EXPECT_TRUE(object->get_component<engine::GraphicsComponent>());
        for (const auto& mesh : *meshes->meshes()) {
          ASSERT_TRUE(mesh);
          EXPECT_FALSE(triangles_of(*mesh).empty());
          triangles += triangles_of(*mesh).size();
        }
      }
    }
    EXPECT_EQ(triangles, c.triangles);
    EXPECT_EQ(log.count("are left out"), c.triangles == 0 ? 0u : 1u) << log.text();
    EXPECT_EQ(log.line_count("The model has no triangles, only points, lines or empty meshes, which are not "
                             "imported: it comes in as an empty group"),
              c.triangles == 0 ? 1u : 0u);
    scene.root_objects().clear();
  }
}

TEST_F(ImportTest, TexturesComeFromTheMapThenTheLoader) {
  dir.write("pair.obj", model_fixtures::obj_two_materials());
  dir.write("pair.mtl", model_fixtures::obj_materials());
  auto texture = ctx->create_texture("red", test_support::texture_desc(4, 4), false);
  struct Case {
    bool in_map;
    bool loader_gives;
    bool textured;
    std::size_t assets_warnings;
  } cases[] = {{true, false, true, 0}, {false, true, true, 0}, {false, false, false, 1}};
  // Only a texture found nowhere is reported missing from the container.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "map " << c.in_map << " loader " << c.loader_gives);
    textures.clear();
    if (c.in_map) {
      textures.emplace(texture, "red.png");
    }
    std::vector<std::string> asked;
    loader = [&](std::string_view path) -> std::shared_ptr<backend::Texture> {
      asked.emplace_back(path);
      return c.loader_gives ? texture : nullptr;
    };
    test_support::LogCapture log("importer");
    ASSERT_TRUE(import("pair.obj"));
    auto red = materials.find_material("red");
    std::shared_ptr<backend::Material> latest;
    for (const auto& name : materials.list_materials()) {
      if (name.rfind("red", 0) == 0) {
        latest = *materials.find_material(name);
      }
    }
    ASSERT_TRUE(latest);
    EXPECT_EQ(backend::material::get_diffuse_texture(latest->properties).has_value(), c.textured);
    EXPECT_EQ(asked.size(), c.in_map ? 0u : 1u);
    EXPECT_EQ(log.count("not found in Assets"), c.assets_warnings);
    EXPECT_EQ(log.count("not found in texture container"), c.textured ? 0u : 1u) << log.text();
  }
}

// A skinned mesh whose node lies under one of its own bones: removing the model frees every
// object the import made.
TEST_F(ImportTest, RemovingASkinnedModelFreesEveryObject) {
  dir.write("skin.gltf", model_fixtures::gltf_skinned(true));
  auto root = import("skin.gltf");
  ASSERT_TRUE(root);
  std::vector<std::weak_ptr<engine::IGameObject>> made;
  bool skinned = false;
  for (const auto& object : all_objects()) {
    made.emplace_back(object);
    skinned = skinned || object->has_component<engine::SkeletonComponent>();
  }
  ASSERT_TRUE(skinned);
  ASSERT_GE(made.size(), 4u);
  root.reset();
  scene.root_objects().clear();
  for (const auto& object : made) {
    EXPECT_TRUE(object.expired());
  }
}

// A texture that cannot be read is said once, with its path, and the model imports untextured.
TEST_F(ImportTest, AnUnreadableTextureIsLoggedOnceAndTheModelImports) {
  dir.write("pair.obj", model_fixtures::obj_two_materials());
  dir.write("pair.mtl", "newmtl red\nKd 1 0 0\nmap_Kd broken.png\nnewmtl blue\nKd 0 0 1\nmap_Kd broken.png\n");
  dir.write("broken.png", "not a picture");
  loader = modelIO::file_texture_loader(dir.path() / "pair.obj", *ctx);
  test_support::LogCapture log("importer");
  ASSERT_TRUE(import("pair.obj"));
  EXPECT_EQ(log.count("Texture " + (dir.path() / "broken.png").string() + " cannot be read"), 1u) << log.text();
  // It was found: it is not also missing.
  EXPECT_EQ(log.count("not found"), 0u) << log.text();
  for (const auto& name : materials.list_materials()) {
    EXPECT_FALSE(backend::material::get_diffuse_texture((*materials.find_material(name))->properties)) << name;
  }
}

TEST_F(ImportTest, SkinnedMeshWithUnweightedVertexAndAnimation) {
  dir.write("skin.gltf", model_fixtures::gltf_skinned());
  auto root = import("skin.gltf");
  ASSERT_TRUE(root);
  std::map<std::string, std::shared_ptr<engine::IGameObject>> by_name;
  for (const auto& object : all_objects()) {
    by_name[object->name()] = object;
  }
  ASSERT_TRUE(by_name.count("skinned") && by_name.count("hip") && by_name.count("knee"));
  auto skinned = by_name["skinned"];
  auto meshes = skinned->get_component<engine::MeshComponent>();
  ASSERT_TRUE(meshes);
  ASSERT_EQ(meshes->meshes()->size(), 1u);
  const auto& wrapper = *meshes->meshes()->front();
  EXPECT_TRUE(wrapper.dynamic);

  auto skeleton = skinned->get_component<engine::SkeletonComponent>();
  ASSERT_TRUE(skeleton);
  ASSERT_EQ(skeleton->entries().size(), 1u);
  const auto& entry = skeleton->entries()[0];
  ASSERT_EQ(entry.bones.size(), 2u);
  EXPECT_EQ(entry.root.lock(), by_name["hip"]);
  EXPECT_EQ(entry.block.bones.size(), 2u);

  // Bone ids index the mesh's bones; find which is the knee.
  const std::uint32_t hip = entry.bones[0].lock() == by_name["hip"] ? 0 : 1;
  const std::uint32_t knee = 1 - hip;
  const auto ids = attribute_of<std::uint32_t, 4>(wrapper, 5);
  const auto weights = attribute_of<float, 4>(wrapper, 6);
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_EQ(weights.size(), 3u);
  EXPECT_EQ(ids[0][0], hip);
  EXPECT_EQ(weights[0], (std::array<float, 4>{1, 0, 0, 0}));
  // A lone 0.3 takes the whole unit weight.
  EXPECT_EQ(ids[1][0], knee);
  EXPECT_EQ(weights[1], (std::array<float, 4>{1, 0, 0, 0}));
  // A vertex on no bone keeps empty slots.
  EXPECT_EQ(ids[2], (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(weights[2], (std::array<float, 4>{0, 0, 0, 0}));

  // The hip's single translation key holds at every progress.
  auto hip_action = by_name["hip"]->get_component<engine::ActionComponent>();
  ASSERT_TRUE(hip_action);
  auto hip_tasks = hip_action->get_tasks();
  ASSERT_EQ(hip_tasks.size(), 1u);
  EXPECT_EQ(hip_tasks[0].item->name(), "walk");
  EXPECT_DOUBLE_EQ(hip_action->get_duration(), 1000.0);
  auto& hip_transform = *by_name["hip"]->get_component<TranslationComponent>();
  for (double p : {0.0, 0.25, 0.5, 1.0, 1.5}) {
    hip_tasks[0].item->update(p);
    EXPECT_EQ(hip_transform.translate, glm::vec3(1, 2, 3)) << p;
  }
  // The knee turns 45 degrees about z halfway.
  auto knee_tasks = by_name["knee"]->get_component<engine::ActionComponent>()->get_tasks();
  ASSERT_EQ(knee_tasks.size(), 1u);
  knee_tasks[0].item->update(0.5);
  EXPECT_NEAR(by_name["knee"]->get_component<TranslationComponent>()->rotate.z, 0.7853982f, 1e-5);
}

TEST_F(ImportTest, UnreadableFilesFailCleanly) {
  const std::string gltf = model_fixtures::gltf_skinned();
  dir.write("truncated.gltf", gltf.substr(0, gltf.size() / 2));
  dir.write("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  dir.write("notes.dae", "this is not a model\n");
  // A camera and nothing else: the reader gives a scene without a root node, and says nothing.
  dir.write("empty_camera.ogex", "CameraObject {\n    Param (attrib = \"near\") { float { 1.5 } }\n}\n\n"
                                 "CameraObject {}\n");
  const struct {
    const char* name;
    const char* cause;
  } cases[] = {{"truncated.gltf", ""},
               {"picture.png", ""},
               {"notes.dae", ""},
               {"missing.obj", "Unable to open file"},
               {"empty_camera.ogex", "the file holds no scene to import (the model has no root node)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DefaultLogCapture log;
    EXPECT_FALSE(import(c.name));
    const std::string line = "Import Path " + (dir.path() / c.name).string() + " Cause ";
    EXPECT_EQ(log.count(line), 1u) << log.text();
    EXPECT_EQ(log.count(line + c.cause), 1u) << log.text();
    // Every refusal says why.
    EXPECT_EQ(log.count(line + "\n"), 0u) << log.text();
    EXPECT_TRUE(scene.root_objects().empty());
  }
  std::vector<unsigned char> none;
  EXPECT_FALSE(modelIO::SceneImporter::import_from_memory(
      none, "obj", [this]() -> engine::Scene& { return scene; }, textures, *ctx, materials, loader));
  EXPECT_TRUE(scene.root_objects().empty());
}

TEST_F(ImportTest, MemoryImportMatchesFileImport) {
  const std::string gltf = model_fixtures::gltf_skinned();
  std::vector<unsigned char> bytes(gltf.begin(), gltf.end());
  auto root = modelIO::SceneImporter::import_from_memory(
      bytes, "gltf", [this]() -> engine::Scene& { return scene; }, textures, *ctx, materials, loader);
  ASSERT_TRUE(root);
  ASSERT_EQ(scene.root_objects().size(), 1u);
  std::size_t skinned = 0;
  for (const auto& object : all_objects()) {
    skinned += object->has_component<engine::SkeletonComponent>() ? 1 : 0;
  }
  EXPECT_EQ(skinned, 1u);
}

} // namespace
} // namespace modelio_test

namespace modelio_test {
namespace {

// What the presenter is told of an import: the cause of a failure, and a note when the model came in
// as an empty group (no meshes at all, as a UTF-16 text the reader takes for nothing, or only points
// and lines) rather than as its file.
TEST_F(ImportTest, TheOutcomeNamesTheCauseOrWhatCameIn) {
  const std::string triangle_obj = "o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  std::string utf16 = "\xff\xfe";
  for (char c : triangle_obj) {
    utf16 += c;
    utf16 += '\0';
  }
  const std::string no_meshes = "holds no meshes";
  const std::string no_triangles = "has no triangles";
  const struct Case {
    const char* name;
    std::string text;
    bool imported;
    std::string said; // found in the note, or in the cause of a failure
  } cases[] = {
      {"tri.obj", triangle_obj, true, ""},
      {"lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n", true, no_triangles},
      {"utf16.obj", utf16, true, no_meshes},
      {"light.ogex",
       "Metric {key = \"distance\"} {float {1}}\nLightNode $node1 {Name {string {\"Lamp\"}} ObjectRef {ref "
       "{$light1}}}\nLightObject $light1 (type = \"point\") {Color (attrib = \"light\") {float[3] {{1, 1, 1}}}}\n",
       false, "the model has no root node"},
      {"missing.obj", "", false, "Unable to open file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.text.empty() ? (dir.path() / c.name).string() : dir.write(c.name, c.text).string();
    const modelIO::ImportOutcome outcome = modelIO::SceneImporter::import_read(
        modelIO::read_model_file(path), path, [this]() -> engine::Scene& { return scene; }, textures, *ctx, materials,
        loader);
    EXPECT_EQ(static_cast<bool>(outcome.root), c.imported);
    const std::string& said = c.imported ? outcome.note : outcome.cause;
    EXPECT_EQ(said.empty(), c.said.empty()) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_TRUE(c.imported ? outcome.cause.empty() : outcome.note.empty());
    scene.root_objects().clear();
  }
}

// Large meshes take another road onto the device: their arrays are copied side by side, the
// reader's copy is given back while the buffers are made, and each new buffer is made holding its
// data. What reaches the device is still every position, normal, texture coordinate and triangle
// the reader gave, for a mesh of quads (triangulated, normals generated) and one of triangles.
TEST_F(ImportTest, ALargeMeshReachesTheDeviceWhole) {
  constexpr int side = 300;
  std::string quads = "o grid\n";
  std::string triangles = "o grid\n";
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const std::string v = "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string((x * y) % 7) +
                            "\nvt " + std::to_string(x / double(side)) + " " + std::to_string(y / double(side)) + "\n";
      quads += v;
      triangles += v;
    }
  }
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      const int a = y * side + x + 1, b = a + 1, c = a + side, d = c + 1;
      const auto corner = [](int i) { return std::to_string(i) + "/" + std::to_string(i); };
      quads += "f " + corner(a) + " " + corner(b) + " " + corner(d) + " " + corner(c) + "\n";
      triangles += "f " + corner(a) + " " + corner(b) + " " + corner(d) + "\nf " + corner(a) + " " + corner(d) + " " +
                   corner(c) + "\n";
    }
  }
  for (const auto& [name, text] : {std::pair{"quads.obj", quads}, std::pair{"triangles.obj", triangles}}) {
    SCOPED_TRACE(name);
    const auto path = dir.write(name, text);
    Assimp::Importer importer;
    const aiScene* want = importer.ReadFile(path.string(), modelIO::model_read_flags);
    ASSERT_TRUE(want != nullptr && want->mNumMeshes == 1) << importer.GetErrorString();
    const aiMesh& mesh = *want->mMeshes[0];
    ASSERT_GE(mesh.mNumVertices, 65536u);
    const auto root = import(name);
    ASSERT_TRUE(root);
    std::shared_ptr<engine::MeshComponent> meshes;
    for (const auto& object : all_objects()) {
      if (auto found = object->get_component<engine::MeshComponent>(); found && object->name() == "grid") {
        meshes = found;
      }
    }
    ASSERT_TRUE(meshes);
    ASSERT_EQ(meshes->meshes()->size(), 1u);
    const auto& wrapper = *meshes->meshes()->front();
    const auto positions = attribute_of<float, 3>(wrapper, 0);
    const auto normals = attribute_of<float, 3>(wrapper, 2);
    const auto uvs = attribute_of<float, 2>(wrapper, 3);
    const auto faces = triangles_of(wrapper);
    ASSERT_EQ(positions.size(), mesh.mNumVertices);
    ASSERT_EQ(normals.size(), mesh.mNumVertices);
    ASSERT_EQ(uvs.size(), mesh.mNumVertices);
    ASSERT_EQ(faces.size(), mesh.mNumFaces);
    std::size_t wrong = 0;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D& p = mesh.mVertices[v];
      const aiVector3D& n = mesh.mNormals[v];
      const aiVector3D& t = mesh.mTextureCoords[0][v];
      wrong += positions[v] != std::array<float, 3>{p.x, p.y, p.z} ||
               normals[v] != std::array<float, 3>{n.x, n.y, n.z} || uvs[v] != std::array<float, 2>{t.x, t.y};
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      wrong += faces[f] != std::array<std::uint32_t, 3>{face.mIndices[0], face.mIndices[1], face.mIndices[2]};
    }
    EXPECT_EQ(wrong, 0u);
    scene.root_objects().clear();
  }
}

} // namespace
} // namespace modelio_test
