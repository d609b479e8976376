// One engine tick (input poll, custom update, render-system sync into a null renderer, actions)
// over scenes of drawn objects in trees of depth 8, with 100 lights, 100 cameras and 1,000
// running key-frame animations.

#include <benchmark/benchmark.h>

#include "engine/action_component.h"
#include "engine/animation_task.h"
#include "engine/camera_component.h"
#include "engine/engine_controller.h"
#include "engine/graphics_component.h"
#include "engine/light_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/render_system.h"
#include "engine/translation_component.h"
#include "tests/engine/fake_renderer.h"

namespace {

using namespace ostrel;
using namespace ostrel::engine;

// Builds a scene once, then times the controller's update over it. The fixture grows the drawn
// trees first and hangs lights, cameras and actions on nodes picked from the flat list of drawn
// objects, so those loops need the list complete. Render system setup, refresh and the warm-up
// updates all happen before the timed loop.
constexpr int tree_depth = 8;
constexpr int lights = 100;
constexpr int cameras = 100;
constexpr int actions = 1000;

// Members are built in this order and destroyed in reverse, so the fake backend is in place before
// the controller, material and mesh are made, and outlives them.
struct Fixture {
  test::FakeBackendScope backend{false};
  kelvo::EngineController controller;
  std::shared_ptr<backend::Material> material = std::make_shared<backend::Material>();
  std::shared_ptr<backend::MeshWrapper> mesh = std::make_shared<backend::MeshWrapper>();

  // Needs at least one object: the light, camera and action loops take an index modulo the count.
  explicit Fixture(int objects) {
    auto& scene = controller.scene();
    // Binary trees of depth 8 (255 objects each) until the count is reached.
    std::vector<std::shared_ptr<IGameObject>> all;
    all.reserve(static_cast<std::size_t>(objects));
    const int per_tree = (1 << tree_depth) - 1;
    for (int i = 0; i < objects; ++i) {
      const int in_tree = i % per_tree;
      // Heap numbering inside each tree: node k hangs under (k - 1) / 2, shifted by the tree's
      // first index. For i = 260, in_tree is 5 and the tree starts at 255, so the parent is 255 +
      // 2 = 257, already in the list.
      auto parent = in_tree == 0 ? nullptr : all[static_cast<std::size_t>(i - in_tree + (in_tree - 1) / 2)];
      all.push_back(make_drawn(scene, i));
      attach(scene, all.back(), parent);
    }
    for (int i = 0; i < lights; ++i) {
      auto object = scene.create_obj();
      object->add_component(std::make_shared<LightComponent>());
      object->add_component(std::make_shared<TranslationComponent>());
      attach(scene, object, all[static_cast<std::size_t>(i * 7 % objects)]);
    }
    for (int i = 0; i < cameras; ++i) {
      auto object = scene.create_obj();
      object->add_component(std::make_shared<CameraComponent>(800, 600));
      object->add_component(std::make_shared<TranslationComponent>());
      attach(scene, object, all[static_cast<std::size_t>(i * 11 % objects)]);
    }
    for (int i = 0; i < actions; ++i) {
      // 13 shares no factor with the benchmarked counts, so the 1,000 actions land on different
      // objects; at 10,000 objects, i = 770 wraps to 10.
      auto target = all[static_cast<std::size_t>(i * 13 % objects)];
      auto task = std::make_shared<AnimationTask>();
      // A raw pointer, valid while the target lives. Holding the shared pointer here would close a
      // ring from object to action to task and back.
      task->set_target_getter([service = &target->component_service()] { return service; });
      for (int track = 0; track < 3; ++track) {
        auto& t = task->tracks[static_cast<std::size_t>(track)];
        t.segments.push_back({glm::vec2(0, 0), glm::vec2(0.3f, 1), glm::vec2(0.6f, -1), glm::vec2(1, 0)});
        t.build_lut();
      }
      auto action = std::make_shared<ActionComponent>();
      action->set_duration(1e12);
      action->add_task(task, 0, 1e12);
      action->play();
      target->add_component(action);
    }
    controller.systems().get<RenderSystem>()->init();
    controller.refresh();
    // Let the first ticks start the tasks and fill the timed packs.
    for (int i = 0; i < 3; ++i) {
      controller.update();
    }
  }

  // New objects are in no list yet, so the tree is built without add_obj's whole-tree removal walk.
  static void attach(Scene& scene, const std::shared_ptr<IGameObject>& object,
                     const std::shared_ptr<IGameObject>& parent) {
    if (parent) {
      // The cast is unchecked, so a parent must really be a GroupObject.
      std::static_pointer_cast<GroupObject>(parent)->add_child(object);
    } else {
      scene.root_objects().push_back(object);
    }
  }

  std::shared_ptr<IGameObject> make_drawn(Scene& scene, int i) {
    auto object = scene.create_obj();
    auto transform = std::make_shared<TranslationComponent>();
    transform->translate = {0.1f * static_cast<float>(i % 17), 0.5f, -0.25f};
    transform->rotate = {0.01f * static_cast<float>(i % 5), 0.02f, 0.0f};
    transform->scale = {1.0f, 1.01f, 0.99f};
    auto materials = std::make_shared<MaterialComponent>();
    materials->materials().push_back(material);
    auto meshes = std::make_shared<MeshComponent>();
    meshes->meshes()->push_back(mesh);
    object->add_component(std::make_shared<GraphicsComponent>());
    object->add_component(materials);
    object->add_component(meshes);
    object->add_component(transform);
    return object;
  }
};

void BM_EngineTick(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fixture.controller.update();
  }
  // Items are drawn objects only; the fixed number of lights, cameras and actions is spread over
  // fewer items at the small sizes.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_EngineTick)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace
