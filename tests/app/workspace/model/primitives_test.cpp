// The creation menu's primitives, the default scene and the editor objects.

#include <gtest/gtest.h>

#include <functional>
#include <typeindex>

#include <glm/glm.hpp>

#include "app/workspace/model/editor_object_factory.h"
#include "app/workspace/model/scene_builder.h"
#include "backend/device/resource_handles.h"
#include "engine/graphics_component.h"
#include "engine/light_component.h"
#include "engine/mesh_component.h"
#include "engine/pipe_component.h"
#include "engine/render_system.h"
#include "engine/selection_filter.h"
#include "engine/translation_component.h"
#include "model_fixture.h"

namespace model_test {
namespace {

using namespace ostrel::kelvo;

// Builds the objects under test on top of the shared fixture. The material provider gets a
// function instead of a reference because members are constructed before SetUp fills the back-end
// slot, so the library can only be looked up at the time of use. The builder comes last since it
// takes the other two.
class Primitives : public ModelTest {
protected:
  SceneModel model{scene};
  MaterialProvider materials{[]() -> backend::MaterialManager& { return backend::get_backend()->materials; }};
  SceneBuilder builder{model, materials};
};

std::size_t component_count(const engine::IGameObject& object) {
  return object.component_service().get_components().size();
}

TEST_F(Primitives, MeshPrimitivesCarryTheirMeshTransformAndTheDefaultMaterial) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<engine::IGameObject>(SceneBuilder&)> build;
    glm::vec3 scale;
    glm::vec3 rotate;
  };
  // Each builder method is stored as a function that takes the builder as its first argument, so
  // one loop can check all four. The plane is the odd row: scaled by 20 and turned by -1.57, close
  // to a quarter turn in radians.
  const Case cases[] = {
      {"Cone", &SceneBuilder::add_cone, glm::vec3(1), glm::vec3(0)},
      {"Cube", &SceneBuilder::add_cube, glm::vec3(1), glm::vec3(0)},
      {"Plane", &SceneBuilder::add_plane, glm::vec3(20), glm::vec3(-1.57f, 0, 0)},
      {"Sphere", &SceneBuilder::add_sphere, glm::vec3(1), glm::vec3(0)},
  };
  // Empty in the first round, so the comparison below starts with the second primitive, each one
  // being checked against the one before it.
  std::shared_ptr<backend::Material> shared;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = c.build(builder);
    EXPECT_EQ(object->name(), c.name);
    EXPECT_TRUE(scene.root_objects().empty()) << "the caller adds the object";
    // The four are the mesh, graphics, translation and material components looked up below, so an
    // extra component would fail here.
    EXPECT_EQ(component_count(*object), 4u);
    auto mesh = object->get_component<engine::MeshComponent>();
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->meshes()->size(), 1u);
    EXPECT_EQ(mesh->meshes()->front()->mesh->name, c.name);
    EXPECT_FALSE(mesh->meshes()->front()->dynamic);
    EXPECT_EQ(object->get_component<engine::GraphicsComponent>()->is_visible(), 1);
    auto transform = object->get_component<engine::TranslationComponent>();
    EXPECT_EQ(transform->translate, glm::vec3(0));
    EXPECT_EQ(transform->scale, c.scale);
    EXPECT_EQ(transform->rotate, c.rotate);
    auto material = object->get_component<engine::MaterialComponent>();
    ASSERT_EQ(material->materials().size(), 1u);
    // The component holds its materials weakly. Locking shows that the library still owns this
    // one.
    auto used = material->materials().front().lock();
    ASSERT_TRUE(used);
    EXPECT_EQ(used->name, "Default");
    if (shared) {
      EXPECT_EQ(used, shared) << "every primitive shares one Default material";
    }
    shared = used;
  }
  // Four builds leave a single "Default" entry, so the material is looked up again and not created
  // once per primitive.
  EXPECT_EQ(library().list_materials(), (std::vector<std::string>{"default_material", "Default"}));
}

TEST_F(Primitives, DefaultMaterialIsMadeAgainAfterTheLibraryLostIt) {
  // The cube is a temporary that is gone at the end of this statement. What stays is a weak
  // handle, which keeps nothing alive, so the clear below can really end the material.
  auto first = builder.add_cube()->get_component<engine::MaterialComponent>()->materials().front();
  library().clear();
  EXPECT_TRUE(first.expired());
  // Locks in the same statement, while the new cube still exists, and so keeps a strong handle for
  // the comparison below.
  auto second = builder.add_cube()->get_component<engine::MaterialComponent>()->materials().front().lock();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "Default");
  // One entry, and it is the very material the second cube got: the provider must notice that the
  // old one has expired and register a new one, not hand out a dead handle.
  EXPECT_EQ(materials.list_materials().size(), 1u);
  EXPECT_EQ(materials.list_materials().front().lock(), second);
}

TEST_F(Primitives, LightsCarryOnlyTransformAndLight) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<engine::IGameObject>(SceneBuilder&)> build;
    int type;
    float intensity, linear, quadratic, outer_cutoff, cutoff;
  };
  // An untouched light serves as the source of expected values, so a change of the component's
  // defaults doesn't break the rows that rely on them.
  auto defaults = std::make_shared<engine::LightComponent>();
  // The directional light has to keep the component's own falloff and cone values, while the spot
  // light sets its own, with the outer angle of 45 wider than the inner one of 30.
  const Case cases[] = {
      {"Dir Light", &SceneBuilder::add_dir_light, 0, 0.7f, defaults->get_linear_factor(),
       defaults->get_quadratic_factor(), defaults->get_outer_cutoff(), defaults->get_cutoff()},
      {"Spot Light", &SceneBuilder::add_spot_light, 2, 1.0f, 0.025f, 0.0f, 45.0f, 30.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = c.build(builder);
    EXPECT_EQ(object->name(), c.name);
    // Transform and light make two. A mesh, graphics or material component on a light would raise
    // the count.
    EXPECT_EQ(component_count(*object), 2u);
    auto transform = object->get_component<engine::TranslationComponent>();
    ASSERT_TRUE(transform);
    EXPECT_EQ(transform->scale, glm::vec3(1));
    auto light = object->get_component<engine::LightComponent>();
    ASSERT_TRUE(light);
    EXPECT_EQ(light->get_type(), c.type);
    EXPECT_FLOAT_EQ(light->get_intensity(), c.intensity);
    EXPECT_FLOAT_EQ(light->get_linear_factor(), c.linear);
    EXPECT_FLOAT_EQ(light->get_quadratic_factor(), c.quadratic);
    EXPECT_FLOAT_EQ(light->get_outer_cutoff(), c.outer_cutoff);
    EXPECT_FLOAT_EQ(light->get_cutoff(), c.cutoff);
    EXPECT_EQ(light->get_color(), defaults->get_color());
  }
}

TEST_F(Primitives, DefaultSceneIsACubeAndATiltedSpotLight) {
  // Unlike the builder's methods, this one puts the objects into the scene itself, so the root
  // list can be checked straight away, order included.
  create_default_scene(model, materials);
  ASSERT_EQ(root_names(scene), (std::vector<std::string>{"Cube", "Spot Light"}));
  auto transform = scene.root_objects()[1]->get_component<engine::TranslationComponent>();
  EXPECT_EQ(transform->translate, glm::vec3(0.0f, 2.5f, -7.5f));
  // 0.4363323 is 25 degrees in radians, turned about the x axis.
  EXPECT_EQ(transform->rotate, glm::vec3(0.4363323f, 0.0f, 0.0f));
}

TEST_F(Primitives, EditorObjects) {
  engine::SystemManager systems;
  // The factory needs a render system for the editor pipe only, as the empty manager at the end of
  // this test shows.
  systems.add<engine::RenderSystem>(scene);
  EditorObjectFactory factory(model, systems);
  auto camera = factory.create_main_camera(1920, 1080);
  EXPECT_EQ(camera->name(), "Main Camera");
  EXPECT_EQ(camera->get_component<engine::TranslationComponent>()->translate, glm::vec3(0.0f, 1.9f, -10.0f));
  auto lens = camera->get_component<engine::CameraComponent>();
  ASSERT_TRUE(lens);
  EXPECT_EQ(lens->get_dimension(), (std::array<std::uint32_t, 2>{1920, 1080}));
  EXPECT_FLOAT_EQ(lens->get_fovy(), 45.0f);

  auto screen = factory.create_window_screen({1920, 1080});
  EXPECT_EQ(screen->name(), "Window Screen");
  auto surface = screen->get_component<engine::ScreenComponent>();
  // The size goes in as whole numbers and is kept as floats.
  EXPECT_EQ(surface->get_size(), (std::array<float, 2>{1920.0f, 1080.0f}));
  EXPECT_EQ(surface->get_type(), 0);
  EXPECT_TRUE(screen->has_component<engine::TranslationComponent>());

  // The filter doesn't exist until an editor pipe has been created, so callers must expect null
  // before that.
  EXPECT_EQ(factory.selection_filter(), nullptr);
  auto pipe = factory.create_editor_pipe(lens, surface);
  EXPECT_EQ(pipe->name(), "Editor Pipe");
  EXPECT_FALSE(pipe->has_component<engine::TranslationComponent>());
  auto filters = pipe->get_component<engine::PipeComponent>()->get_filters();
  ASSERT_EQ(filters.size(), 1u);
  // The same object, not an equal one: whoever asks the factory for the filter gets the one that
  // runs in the pipe.
  EXPECT_EQ(filters.front(), factory.selection_filter());

  // Constructing a factory on a manager without systems succeeds. The failure comes when the pipe
  // is requested.
  engine::SystemManager empty;
  EditorObjectFactory lacking(model, empty);
  try {
    lacking.create_editor_pipe(lens, surface);
    ADD_FAILURE() << "no render system must fail";
  } catch (const std::runtime_error& e) {
    // Just the end of the message is compared, trailing space included, which leaves the text
    // before it open.
    EXPECT_TRUE(std::string(e.what()).ends_with(" not in manager ")) << e.what();
  }
  // The failed call must not leave a filter behind that belongs to no pipe.
  EXPECT_EQ(lacking.selection_filter(), nullptr);
}

} // namespace
} // namespace model_test
