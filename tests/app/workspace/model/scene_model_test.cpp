// The scene model: components by name, materials, detaching, sub-group files
// and 3D import.

#include <gtest/gtest.h>

#include <fstream>

#include "app/workspace/model/scene_builder.h"
#include "backend/graph/material_properties.h"
#include "base/image.h"
#include "engine/graphics_component.h"
#include "engine/light_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/surface_component.h"
#include "engine/translation_component.h"
#include "model_fixture.h"

namespace model_test {
namespace {

using namespace ostrel::kelvo;

// The same trio as for the primitives: the library is looked up through a function at each use,
// since the back end isn't there yet when these members are constructed.
class SceneModelTest : public ModelTest {
protected:
  SceneModel model{scene};
  MaterialProvider materials{[]() -> backend::MaterialManager& { return backend::get_backend()->materials; }};
  SceneBuilder builder{model, materials};
};

TEST_F(SceneModelTest, AddComponentByExactName) {
  struct Case {
    const char* name;
    std::function<std::size_t(const engine::IGameObject&)> count;
  };
  // The lambdas are generic, so the type of their argument depends on a template parameter, and
  // the call to get_all needs the word "template" to parse.
  const Case cases[] = {
      {"Translation", [](const auto& o) { return o.template get_all<engine::TranslationComponent>().size(); }},
      {"Graphics", [](const auto& o) { return o.template get_all<engine::GraphicsComponent>().size(); }},
      {"Light", [](const auto& o) { return o.template get_all<engine::LightComponent>().size(); }},
      {"Surface", [](const auto& o) { return o.template get_all<SurfaceComponent>().size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = scene.create_obj_named("Holder");
    model.add_component(object, c.name);
    model.add_component(object, c.name);
    EXPECT_EQ(c.count(*object), 2u) << "a second one goes beside the first";
    // Two by type and two in total: the calls added nothing but the component named. "Graphics",
    // for example, doesn't bring a transform along.
    EXPECT_EQ(object->component_service().get_components().size(), 2u);
  }
  auto object = scene.create_obj_named("Holder");
  // Names are matched with their case, so "light" isn't "Light". An unknown name adds nothing and
  // doesn't throw. It shows up in the log alone, as one error line and one debug line.
  model.add_component(object, "light");
  EXPECT_TRUE(object->component_service().get_components().empty());
  EXPECT_TRUE(log.contains("error Component light not found"));
  EXPECT_TRUE(log.contains("debug Add light Component Not Implemented yet"));
}

TEST_F(SceneModelTest, SetMaterialReplacesOnlyTheFirst) {
  auto first = library().create_material("default", "First");
  auto second = library().create_material("default", "Second");
  auto third = library().create_material("default", "Third");
  // Belongs to no object, which set_material accepts.
  auto component = std::make_shared<engine::MaterialComponent>();
  // With an empty list there is no first entry to replace, so the material is appended and the
  // size goes from 0 to 1.
  model.set_material(component, first);
  ASSERT_EQ(component->materials().size(), 1u);
  component->materials().push_back(second);
  // The list is now First, Second. Setting Third must give Third, Second: the size stays 2 and
  // later entries keep their places.
  model.set_material(component, third);
  ASSERT_EQ(component->materials().size(), 2u);
  EXPECT_EQ(component->materials()[0].lock(), third.lock());
  EXPECT_EQ(component->materials()[1].lock(), second.lock());
}

TEST_F(SceneModelTest, RemoveAndDuplicate) {
  auto parent = builder.add_cube();
  auto child = builder.add_sphere();
  scene.add_obj(parent, nullptr);
  scene.add_obj(child, parent);
  EXPECT_EQ(model.duplicate_object(child), child);
  EXPECT_TRUE(model.remove_object(child));
  EXPECT_TRUE(parent->children().empty());
  // The test still holds the child, but it is no longer in the scene, so a second removal reports
  // false instead of failing.
  EXPECT_FALSE(model.remove_object(child));
  // Gives up the test's handle, which leaves the scene's list entry as the last owner. The
  // argument below refers to that very entry, so remove_object must keep the object alive by
  // itself while it takes the entry out.
  parent.reset();
  EXPECT_TRUE(model.remove_object(std::as_const(scene).root_objects().front()))
      << "the scene's own entry, whose last holder it is";
  EXPECT_TRUE(scene.root_objects().empty());
}

TEST_F(SceneModelTest, SubGroupRoundTripAndFailures) {
  auto cube = builder.add_cube();
  auto light = builder.add_spot_light();
  scene.add_obj(cube, nullptr);
  // The light goes in as a child, so that the export of the cube alone has to bring a subtree
  // along.
  scene.add_obj(light, cube);
  const auto file = temp_dir() / "pair.sub_grp";
  ASSERT_TRUE(model.export_sub_group(file, {cube}));
  EXPECT_TRUE(log.contains("info SubGroup Export to " + file.generic_string()));

  // Importing adds to the scene and doesn't replace what is there. The original stays at position
  // 0 and the copy lands at position 1 under the same name, which is why the copy is picked by
  // index.
  ASSERT_TRUE(model.import_sub_group(file));
  EXPECT_EQ(root_names(scene), (std::vector<std::string>{"Cube", "Cube"}));
  auto copy = scene.root_objects()[1];
  EXPECT_NE(copy, cube);
  ASSERT_EQ(copy->children().size(), 1u);
  EXPECT_EQ(copy->children().front()->name(), "Spot Light");
  auto meshes = copy->get_component<engine::MeshComponent>();
  ASSERT_TRUE(meshes);
  EXPECT_EQ(meshes->meshes()->size(), 1u);

  // A file that cannot be written is a failed export, not a success.
  EXPECT_FALSE(model.export_sub_group(temp_dir() / "no_such_folder" / "x.sub_grp", {cube}));
  // The export doesn't create missing parent folders on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(temp_dir() / "no_such_folder"));

  try {
    model.import_sub_group(temp_dir() / "missing.sub_grp");
    ADD_FAILURE() << "a missing file must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot Open File");
  }
  const auto broken = temp_dir() / "broken.sub_grp";
  // The file exists and opens, so this failure comes from its contents and not from the path as in
  // the case before.
  std::ofstream(broken) << "\nnot a sub group\n";
  EXPECT_ANY_THROW(model.import_sub_group(broken));
  // Still the cube and its copy: neither failed import left a partial object in the scene.
  EXPECT_EQ(scene.root_objects().size(), 2u);
}

TEST_F(SceneModelTest, ImportsA3DModelIntoTheScene) {
  const auto file = temp_dir() / "tri.obj";
  // One triangle in which each corner names a position and a normal. The empty middle part of
  // "1//1" means that there are no texture coordinates, and no material file is named either.
  std::ofstream(file) << "o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1//1 2//2 3//3\n";
  auto root = builder.import_3D(file);
  ASSERT_TRUE(root);
  // The import puts its root into the scene itself, unlike the builder's add_cube and its like,
  // whose result the caller has to add.
  ASSERT_EQ(scene.root_objects().size(), 1u);
  EXPECT_EQ(scene.root_objects().front(), root);
  EXPECT_TRUE(log.contains("info 3D Object Imported " + root->name()));
  bool has_mesh = false;
  // The mesh may sit on the root or on an object below it, so the whole tree is searched.
  scene.for_each_pre_order([&](const std::shared_ptr<engine::IGameObject>& object) {
    has_mesh = has_mesh || object->has_component<engine::MeshComponent>();
  });
  EXPECT_TRUE(has_mesh);

  // A missing file gives an empty result, not an exception, and the scene keeps its one root.
  EXPECT_FALSE(model.import_3D_Obj((temp_dir() / "missing.obj").string()));
  EXPECT_EQ(scene.root_objects().size(), 1u);
}

// Import and remove, round after round: the registry lets go of the materials and textures only
// the removed model used, so it stays the size it was; a model material another object took
// over stays while that object uses it, and a failed import leaves no material behind.
TEST_F(SceneModelTest, RemovingAnImportedModelReleasesWhatOnlyItUsed) {
  // The face uses "paint" and nothing uses "spare", yet the import registers both. This covers
  // release of a material that no mesh refers to as well as of one that is in use.
  std::ofstream(temp_dir() / "tri.obj") << "mtllib tri.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                           "usemtl paint\nf 1/1 2/2 3/3\n";
  std::ofstream(temp_dir() / "tri.mtl") << "newmtl paint\nKd 1 1 1\nmap_Kd paint.png\nnewmtl spare\nKd 0 0 1\n";
  utils::Image picture({4, 4}, utils::pixel::rgba8);
  utils::write_png((temp_dir() / "paint.png").string(), picture);
  auto cube = builder.add_cube();
  scene.add_obj(cube, nullptr);
  // Taken after the cube was built, so "Default" is already in the list that each round is
  // compared with.
  const std::vector<std::string> before = library().list_materials();
  // Looks the material up afresh on each call and gives null when the library has no such name.
  const auto paint = [this] {
    const auto found = library().find_material("paint");
    return found ? *found : nullptr;
  };
  // Several rounds, because a leftover from one would show as a longer list or as a changed name
  // in the next.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto root = builder.import_3D(temp_dir() / "tri.obj");
    ASSERT_TRUE(root);
    ASSERT_TRUE(paint());
    // Held weakly, so the test itself doesn't keep the texture alive and expiry tells whether the
    // last owner let go.
    std::weak_ptr<backend::Texture> held;
    if (const auto texture = backend::material::get_diffuse_texture(paint()->properties)) {
      held = *texture;
    }
    ASSERT_FALSE(held.expired());
    EXPECT_TRUE(library().find_material("spare"));
    EXPECT_TRUE(model.remove_object(root));
    // Drops the test's own handle to the removed tree before checking what is still alive.
    root.reset();
    EXPECT_EQ(library().list_materials(), before);
    EXPECT_TRUE(held.expired());
  }

  auto root = builder.import_3D(temp_dir() / "tri.obj");
  ASSERT_TRUE(root);
  const std::weak_ptr<backend::Material> taken = paint();
  // The cube's first material becomes "paint", so a material from the import now has a user
  // outside the imported tree.
  model.set_material(cube->get_component<engine::MaterialComponent>(), taken);
  EXPECT_TRUE(model.remove_object(root));
  root.reset();
  EXPECT_FALSE(taken.expired()) << "the cube still uses it";
  // Release is decided per material: "spare" goes with the model although "paint" from the same
  // file stays.
  EXPECT_FALSE(library().find_material("spare"));
  // The cube goes back to Default, so nothing uses "paint" any more. The sphere is unrelated to it
  // and is added only to be removed, which gives remove_object another run in which to release the
  // leftover.
  model.set_material(cube->get_component<engine::MaterialComponent>(), materials.get_default_material());
  const auto other = builder.add_sphere();
  scene.add_obj(other, nullptr);
  EXPECT_TRUE(model.remove_object(other));
  EXPECT_TRUE(taken.expired()) << "released once nothing uses it";

  // Every form of the name "same" taken: the import fails at that material, after making "fresh".
  for (int i = 0; i < 256; ++i) {
    library().create_material("default", "same");
  }
  // Taken once the names are used up, so the comparison at the end covers the "same" entries too.
  const std::vector<std::string> kept = library().list_materials();
  std::ofstream(temp_dir() / "many.mtl") << "newmtl fresh\nKd 0 1 0\nnewmtl same\nKd 1 0 0\n";
  std::ofstream(temp_dir() / "many.obj") << "mtllib many.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl fresh\nf 1 2 3\n"
                                            "usemtl same\nf 1 2 3\n";
  EXPECT_FALSE(builder.import_3D(temp_dir() / "many.obj"));
  // An equal list means that "fresh" was taken out again and that no existing "same" material was
  // lost with it.
  EXPECT_EQ(library().list_materials(), kept);
}

} // namespace
} // namespace model_test
