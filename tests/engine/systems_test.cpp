/*
 * Exercises the systems that run over a scene: how they pick objects, when they refresh their
 * lists and what a tick does to components and input. Most tests build a small Scene, attach
 * components, call init() on a system, then tick it and compare its pack list or counters.
 * MarkerSystem and Counter merely count calls, which lets the assertions tell a list refill from a
 * rebuild and an init from an update. Where time matters, a ManualClock is installed before the
 * systems are made.
 */
#include <gtest/gtest.h>

#include "engine/custom_update_system.h"
#include "engine/frame_time.h"
#include "engine/input_poll_system.h"
#include "engine/input_state.h"
#include "engine/light_component.h"
#include "engine/sub_system.h"
#include "engine/system_manager.h"
#include "engine/translation_component.h"
#include "tests/engine/fake_renderer.h"
#include "tests/engine/test_support.h"

namespace ostrel::engine {
namespace {

struct Marker : IComponent {
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<Marker>(*this); }
};

// Counts its update and rebuild calls.
class MarkerSystem : public SubSystem<PackObj, Marker> {
public:
  // The lambda holds a reference to the scene, so the scene must outlive the system. The interval
  // is in milliseconds.
  MarkerSystem(Scene& scene, std::optional<std::int64_t> interval)
      : SubSystem([&scene]() -> Scene& { return scene; }, interval) {}
  int updates = 0;
  int rebuilds = 0;

protected:
  void update(PackList&) override { ++updates; }
  void on_rebuild(PackList&) override { ++rebuilds; }
};

TEST(SystemManager, GetFindsTheFirstAddedAndNamesMissingTypes) {
  SystemManager manager;
  try {
    manager.get<InputPollSystem>();
    FAIL();
  } catch (const std::runtime_error& e) {
    // The type name depends on the compiler, so the expected text is put together here; the
    // trailing space is part of the match.
    EXPECT_EQ(std::string(e.what()), std::string(typeid(InputPollSystem).name()) + " not in manager ");
  }
  manager.add<InputPollSystem>();
  auto* first = manager.get<InputPollSystem>();
  manager.add<InputPollSystem>();
  EXPECT_EQ(manager.get<InputPollSystem>(), first);
  EXPECT_EQ(first->get_manager(), &manager);
}

TEST(SubSystem, PacksArePreOrderAndSkipObjectsMissingTypes) {
  Scene scene({});
  auto make = [&](const char* name, const std::shared_ptr<IGameObject>& parent, bool marked) {
    auto object = scene.create_obj_named(name);
    scene.add_obj(object, parent);
    if (marked) {
      object->add_component(std::make_shared<Marker>());
    }
    return object;
  };
  // A has the children B, E and C, added in that order; B holds D and an unmarked object, E holds
  // F. E has no Marker, yet its child F must still be found.
  auto a = make("A", nullptr, true);
  auto b = make("B", a, true);
  make("D", b, true);
  make("unmarked", b, false);
  auto e = make("E", a, false);
  make("F", e, true);
  make("C", a, true);

  MarkerSystem system(scene, std::nullopt);
  system.init();
  std::vector<std::string> names;
  for (const auto& object : system.pack_list()) {
    names.push_back(object->name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "D", "F", "C"}));
}

TEST(SubSystem, TimedRefillKeepsOldPacksUntilDueAndSkipsOnRebuild) {
  test::ManualClock clock;
  Scene scene({});
  MarkerSystem timed(scene, 500);
  MarkerSystem untimed(scene, std::nullopt);
  timed.init();
  untimed.init();
  EXPECT_EQ(timed.rebuilds, 1);

  auto object = scene.create_obj();
  object->add_component(std::make_shared<Marker>());
  scene.add_obj(object, nullptr);
  // 499 ms is one short of the 500 ms interval, so the list from init() stays empty; one more
  // millisecond makes the refill due.
  clock.advance_ms(499);
  timed.tick();
  EXPECT_TRUE(timed.pack_list().empty());
  clock.advance_ms(1);
  timed.tick();
  EXPECT_EQ(timed.pack_list().size(), 1u);
  // The refill changed the list without calling on_rebuild(), so the count is still the one from
  // init().
  EXPECT_EQ(timed.rebuilds, 1);

  scene.remove_obj(object);
  timed.tick();
  EXPECT_EQ(timed.pack_list().size(), 1u); // still the removed object's pack

  clock.advance_ms(100'000);
  untimed.tick();
  EXPECT_TRUE(untimed.pack_list().empty());
  untimed.rebuild();
  // One call from init() and one from rebuild(); the tick in between added none.
  EXPECT_EQ(untimed.rebuilds, 2);
}

TEST(SubSystem, PackTupleHoldsFirstComponents) {
  test::FakeBackendScope backend;
  Scene scene({});
  auto parent = scene.create_obj();
  auto child = scene.create_obj();
  scene.add_obj(parent, nullptr);
  scene.add_obj(child, parent);
  parent->add_component(std::make_shared<TranslationComponent>());
  auto light = std::make_shared<LightComponent>();
  auto transform = std::make_shared<TranslationComponent>();
  child->add_component(light);
  child->add_component(transform);
  child->add_component(std::make_shared<TranslationComponent>());
  // The parent has no light and yields no pack. The child yields one, holding the earlier of its
  // two transforms.
  auto packs = collect_packs<PackTuple, LightComponent, TranslationComponent>(scene);
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(std::get<0>(packs[0]), light);
  EXPECT_EQ(std::get<1>(packs[0]), transform);
}

struct Counter : CustomComponent {
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<Counter>(*this); }
  void init() override { ++inits; }
  void update() override { ++updates; }
  int inits = 0;
  int updates = 0;
};

// The system finds Counter through its CustomComponent base. Two ticks give two updates but a
// single init.
TEST(CustomUpdateSystem, RunsDerivedCustomComponents) {
  Scene scene({});
  auto object = scene.create_obj();
  scene.add_obj(object, nullptr);
  auto counter = std::make_shared<Counter>();
  object->add_component(counter);
  CustomUpdateSystem system(scene);
  system.init();
  system.tick();
  system.tick();
  EXPECT_EQ(counter->inits, 1);
  EXPECT_EQ(counter->updates, 2);
}

TEST(InputPollSystem, StampsFramesAndAgesInput) {
  test::ManualClock clock;
  InputPollSystem system;
  system.init();
  auto& input = get_input();
  // Entries with the last flag set are dropped by the update: of keys 1, 2 and 3 just 2 survives,
  // with went_down cleared. The gamepad buttons follow the same rule.
  input.keyboard.keys = {{1, true, true}, {2, true, false}, {3, false, true}};
  input.keyboard.changed = true;
  input.gamepads[4].buttons = {{9, true, false}, {8, false, true}};
  input.pointer.position = 77;
  // The clock stood still until now, so the frame delta is the whole step: 15,250,000 ns is 15.25
  // ms.
  clock.now_ns += 15'250'000;
  system.update();
  EXPECT_DOUBLE_EQ(frame_delta_ms(), 15.25);
  ASSERT_EQ(input.keyboard.keys.size(), 1u);
  EXPECT_EQ(input.keyboard.keys[0].key, 2);
  EXPECT_FALSE(input.keyboard.keys[0].went_down);
  EXPECT_FALSE(input.keyboard.changed);
  ASSERT_EQ(input.gamepads[4].buttons.size(), 1u);
  EXPECT_FALSE(input.gamepads[4].buttons[0].went_down);
  EXPECT_EQ(input.previous_pointer.position, 77);
}

} // namespace
} // namespace ostrel::engine
