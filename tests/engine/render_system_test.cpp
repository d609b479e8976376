/*
 * Runs a RenderSystem over small scenes built in memory and checks the ordered pushes that an
 * update leaves in a fake renderer. The fixture owns the scene, the fake backend and a clock that
 * moves by hand, and hands out objects that already carry the components needed for drawing. A
 * test fills those components, creates the system, calls init and then update, and reads the
 * fake's record. Tests that compare several frames clear that record before the update they look
 * at.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/camera_component.h"
#include "engine/graphics_component.h"
#include "engine/light_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/render_system.h"
#include "engine/scene.h"
#include "engine/skeleton_component.h"
#include "engine/translation_component.h"
#include "tests/engine/fake_renderer.h"
#include "tests/engine/test_support.h"

namespace ostrel::engine {
namespace {

using test::Push;

struct Drawn {
  std::shared_ptr<IGameObject> object;
  std::shared_ptr<GraphicsComponent> graphics = std::make_shared<GraphicsComponent>();
  std::shared_ptr<MaterialComponent> material = std::make_shared<MaterialComponent>();
  std::shared_ptr<MeshComponent> mesh = std::make_shared<MeshComponent>();
  std::shared_ptr<TranslationComponent> transform = std::make_shared<TranslationComponent>();
};

class RenderSystemTest : public ::testing::Test {
protected:
  // Creates an object with fresh components and puts it in the scene, in the root list when
  // `parent` is null. Only `object` is given in the braces, so the other members come from their
  // default initializers. The returned struct shares its components with the object, so a test can
  // still change them after the add.
  Drawn add_drawn(const std::shared_ptr<IGameObject>& parent = nullptr) {
    Drawn d{scene.create_obj()};
    d.object->add_component(d.graphics);
    d.object->add_component(d.material);
    d.object->add_component(d.mesh);
    d.object->add_component(d.transform);
    scene.add_obj(d.object, parent);
    return d;
  }
  std::shared_ptr<backend::Material> material(std::uint32_t id) {
    auto m = std::make_shared<backend::Material>();
    m->id = id;
    // Material components list weak pointers, so the fixture has to own the material. Without this
    // entry it would expire when the caller's expression ends and be skipped in the push.
    materials.push_back(m);
    return m;
  }
  std::vector<Push::Kind> kinds() {
    std::vector<Push::Kind> out;
    for (const auto& p : backend.renderer().pushes) {
      out.push_back(p.kind);
    }
    return out;
  }

  test::ManualClock clock;
  // Declared before the scene and therefore destroyed after it, so components in the scene go away
  // while the fake backend is still in place.
  test::FakeBackendScope backend;
  Scene scene{{}};
  std::vector<std::shared_ptr<backend::Material>> materials;
};

TEST_F(RenderSystemTest, PushesMaterialsInstancesAndMeshesPassByPass) {
  auto d = add_drawn();
  d.transform->translate = {1, 2, 3};
  d.material->materials() = {material(1), material(2)};
  auto mesh = std::make_shared<backend::MeshWrapper>();
  d.mesh->meshes()->push_back(mesh);
  RenderSystem system(scene);
  system.init();
  system.update();

  // The longer of the two lists sets the number of passes. With two materials and one mesh, pass 0
  // pushes material 1, the instance and the mesh, and pass 1 pushes material 2 and the instance
  // again with no mesh to follow. Index 3 is therefore the start of the second pass.
  EXPECT_EQ(kinds(), (std::vector<Push::Kind>{Push::material_push, Push::instance_push, Push::mesh_push,
                                              Push::material_push, Push::instance_push}));
  const auto& pushes = backend.renderer().pushes;
  EXPECT_EQ(pushes[0].material_id, 1u);
  EXPECT_EQ(pushes[3].material_id, 2u);
  EXPECT_EQ(pushes[1].instance.position, glm::vec3(1, 2, 3));
  EXPECT_EQ(pushes[2].mesh, mesh.get());
  EXPECT_EQ(backend.renderer().frames, 1);
}

TEST_F(RenderSystemTest, SkipsHiddenObjectsExpiredMaterialsAndBrokenTransforms) {
  auto hidden = add_drawn();
  hidden.material->materials() = {material(1)};
  hidden.graphics->set_visible(0);
  auto broken = add_drawn();
  // A zero scale leaves no usable transform, so the instance push drops out while material and
  // mesh are still pushed. The expired second material adds nothing either, which leaves two
  // pushes for this object.
  broken.transform->scale = glm::vec3(0.0f);
  broken.material->materials() = {material(2), std::weak_ptr<backend::Material>()};
  broken.mesh->meshes()->push_back(std::make_shared<backend::MeshWrapper>());
  RenderSystem system(scene);
  system.init();
  system.update();
  EXPECT_EQ(kinds(), (std::vector<Push::Kind>{Push::material_push, Push::mesh_push}));
  EXPECT_EQ(backend.renderer().pushes[0].material_id, 2u);
}

// Compares a system that lives through a series of changes with one built after each change. The
// new system carries nothing over from earlier frames, so its pushes serve as the expected answer.
TEST_F(RenderSystemTest, KeptListCopiesPushWhatAFreshSystemPushesAfterEachChange) {
  auto first = add_drawn();
  auto second = add_drawn(first.object);
  auto third = scene.create_obj();
  // The clone shares the mesh list of `second`, so a mesh added through it shows up under both
  // objects until `second` gets a list of its own.
  auto shared_meshes = std::static_pointer_cast<MeshComponent>(second.mesh->clone());
  third->add_component(std::make_shared<GraphicsComponent>());
  third->add_component(shared_meshes);
  scene.add_obj(third, nullptr);
  // Owned here alone, so that resetting it ends the material.
  auto going = std::make_shared<backend::Material>();
  going->id = 7;
  first.material->materials() = {material(1), going};
  second.material->materials() = {material(2)};
  // Holds the list itself, not the component, so a later push_back through it changes the meshes
  // without any call on the component.
  auto kept_list = first.mesh->meshes();
  const auto new_mesh = [] { return std::make_shared<backend::MeshWrapper>(); };

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  // The changes add up and their order matters. `going` has to be used before it is reset, and
  // after the reset its expired entry stays in the list of `first`, from where the assignment
  // copies it into `second`.
  const std::vector<Change> changes{
      {"nothing", [] {}},
      {"materials replaced through the accessor",
       [&] {
         first.material->materials() = {material(3), going};
       }},
      {"material appended through the accessor", [&] { second.material->materials().push_back(material(4)); }},
      {"material owner went away", [&] { going.reset(); }},
      {"materials assigned from another component", [&] { *second.material = *first.material; }},
      {"material list emptied", [&] { second.material->materials().clear(); }},
      {"mesh appended through a clone sharing the list", [&] { shared_meshes->meshes()->push_back(new_mesh()); }},
      {"mesh appended through a list kept from earlier", [&] { kept_list->push_back(new_mesh()); }},
      {"mesh list replaced", [&] { second.mesh->meshes() = std::make_shared<MeshComponent::MeshList>(2, new_mesh()); }},
      {"object hidden directly", [&] { first.graphics->visible = 0; }},
  };
  // Returns the pushes by value. Both systems write to the same fake, so the result for one must
  // survive the clear made for the other.
  const auto pushes_of = [&](RenderSystem& system) {
    backend.renderer().pushes.clear();
    system.update();
    return backend.renderer().pushes;
  };
  RenderSystem kept(scene);
  kept.init();
  // Gives the kept system one frame before the first change, so that whatever it carries between
  // frames is already filled.
  pushes_of(kept);
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply();
    const auto seen = pushes_of(kept);
    RenderSystem fresh(scene);
    fresh.init();
    const auto expected = pushes_of(fresh);
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the size of
    // the first.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].kind, expected[i].kind) << i;
      EXPECT_EQ(seen[i].material_id, expected[i].material_id) << i;
      EXPECT_EQ(seen[i].mesh, expected[i].mesh) << i;
      EXPECT_EQ(seen[i].instance.position, expected[i].instance.position) << i;
    }
  }
  // The owner that went away is no longer pushed.
  for (const auto& push : pushes_of(kept)) {
    EXPECT_NE(push.material_id, 7u);
  }
}

TEST_F(RenderSystemTest, ChildrenInstancesComposeWithParents) {
  auto parent = add_drawn();
  parent.transform->translate = {10, 0, 0};
  parent.mesh->meshes()->push_back(std::make_shared<backend::MeshWrapper>());
  auto child = add_drawn(parent.object);
  child.transform->translate = {0, 1, 0};
  child.mesh->meshes()->push_back(std::make_shared<backend::MeshWrapper>());
  RenderSystem system(scene);
  system.init();
  system.update();
  const auto& pushes = backend.renderer().pushes;
  // Neither object has a material, so each gives an instance and a mesh. Index 0 is the parent's
  // instance and index 2 the child's, where (0, 1, 0) under (10, 0, 0) becomes (10, 1, 0).
  ASSERT_EQ(pushes.size(), 4u);
  EXPECT_EQ(pushes[0].instance.position, glm::vec3(10, 0, 0));
  EXPECT_EQ(pushes[2].instance.position, glm::vec3(10, 1, 0));

  // The next frame sees changes made in between.
  parent.transform->translate = {20, 0, 0};
  backend.renderer().pushes.clear();
  system.update();
  EXPECT_EQ(backend.renderer().pushes[2].instance.position, glm::vec3(20, 1, 0));
}

TEST_F(RenderSystemTest, CamerasAndLightsFollowAfterTheirRefill) {
  auto object = scene.create_obj();
  auto camera = std::make_shared<CameraComponent>(16, 16);
  auto light = std::make_shared<LightComponent>();
  auto transform = std::make_shared<TranslationComponent>();
  transform->translate = {4, 5, 6};
  object->add_component(camera);
  object->add_component(light);
  object->add_component(transform);
  scene.add_obj(object, nullptr);
  RenderSystem system(scene);
  system.init();
  auto& fake = backend.renderer();
  system.update();
  // One millisecond short of the 500 at which the lists are refilled, so camera and light are not
  // followed yet. The refill comes at the end of a tick, so the tick that reaches 500 ms still
  // works with the old lists and the one after it writes the positions.
  clock.advance_ms(499);
  system.update();
  EXPECT_EQ(fake.cameras.records.at(camera->get_handle()).position, glm::vec3(0.0f));
  clock.advance_ms(1);
  system.update(); // refill at the end of this tick
  system.update();
  EXPECT_EQ(fake.cameras.records.at(camera->get_handle()).position, glm::vec3(4, 5, 6));
  EXPECT_EQ(fake.lights.records.at(light->get_handle()).position, glm::vec3(4, 5, 6));
}

TEST_F(RenderSystemTest, SkeletonBonesFollowTheirObjectsAndMissingRootIsLogged) {
  auto d = add_drawn();
  d.mesh->meshes()->push_back(std::make_shared<backend::MeshWrapper>());
  auto bone = scene.create_obj();
  auto bone_transform = std::make_shared<TranslationComponent>();
  bone_transform->translate = {0, 3, 0};
  bone->add_component(bone_transform);
  scene.add_obj(bone, nullptr);
  auto skeleton = std::make_shared<SkeletonComponent>();
  SkeletonComponent::Entry entry;
  entry.bones = {bone};
  auto root = scene.create_obj(); // no translation component
  entry.root = root;
  // One slot for the one bone in `entry.bones`, into which the update writes the pose.
  entry.block.bones.resize(1);
  // The entry is copied here, so the results are read back through the component further down and
  // not from the local variable.
  skeleton->entries().push_back(entry);
  d.object->add_component(skeleton);

  test::LogCapture log;
  RenderSystem system(scene);
  system.init();
  system.update();
  // The skeleton goes between the instance and its mesh. The root without a transform is logged
  // once and does not keep the bone's pose from being written.
  EXPECT_EQ(kinds(), (std::vector<Push::Kind>{Push::instance_push, Push::skeleton_push, Push::mesh_push}));
  EXPECT_EQ(log.count("bone has no translation component"), 1);
  const auto& block = skeleton->entries()[0].block;
  EXPECT_EQ(block.bones[0].pose.position, glm::vec3(0, 3, 0));
  EXPECT_FALSE(block.changed);
}

} // namespace
} // namespace ostrel::engine
