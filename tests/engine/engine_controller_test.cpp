/*
 * Runs the engine's main loop against a fake renderer that counts frames. Since `run` blocks until
 * `stop` is called, the tests either stop beforehand or put a component into the scene that stops
 * the loop from inside.
 */
#include <gtest/gtest.h>

#include "engine/custom_component.h"
#include "engine/engine_controller.h"
#include "tests/engine/fake_renderer.h"

namespace ostrel::kelvo {
namespace {

// Stops the engine from inside its third tick.
struct StopAfter : engine::CustomComponent {
  explicit StopAfter(EngineController& c) : controller(c) {}
  std::shared_ptr<engine::IComponent> clone() const override { return std::make_shared<StopAfter>(*this); }
  void init() override {}
  void update() override {
    // Equality makes the call happen once, on the third tick.
    if (++ticks == 3) {
      controller.stop();
    }
  }
  EngineController& controller;
  int ticks = 0;
};

TEST(EngineController, StopBeforeRunReturnsWithoutATick) {
  test::FakeBackendScope backend;
  EngineController controller;
  // The stop is remembered, so the later `run` returns at once instead of clearing it and looping
  // forever.
  controller.stop();
  controller.run();
  EXPECT_EQ(backend.renderer().frames, 0);
  EXPECT_EQ(controller.average_tick_ms(), 0.0f);
}

TEST(EngineController, RunsTicksUntilStoppedAndAveragesThePeriod) {
  test::FakeBackendScope backend;
  EngineController controller;
  EXPECT_FALSE(controller.scene_changed());
  auto object = controller.scene().create_obj();
  auto stopper = std::make_shared<StopAfter>(controller);
  object->add_component(stopper);
  controller.scene().add_obj_and_notify(object, nullptr);
  EXPECT_TRUE(controller.scene_changed());
  controller.refresh();

  controller.run();
  EXPECT_EQ(stopper->ticks, 3);
  // The tick in which `stop` was called still draws its frame.
  EXPECT_EQ(backend.renderer().frames, 3);
  // Three padded ticks from 0: at least 15 * (1 - (3/4)^3).
  EXPECT_GE(controller.average_tick_ms(), 15.0f * (1.0f - 27.0f / 64.0f) - 0.01f);
}

} // namespace
} // namespace ostrel::kelvo
