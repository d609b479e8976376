/*
 * Builds the scene and its systems, then drives them at a fixed period on the thread that calls
 * run(). Each tick goes through update() in a set order, and the loop tests the stop flag only
 * between ticks, so a running tick and its wait finish first.
 */
#include "engine/engine_controller.h"

#include <chrono>
#include <thread>

#include "engine/action_system.h"
#include "engine/custom_update_system.h"
#include "engine/input_poll_system.h"
#include "engine/logger.h"
#include "engine/render_system.h"

namespace ostrel::kelvo {

using engine::ActionSystem;
using engine::CustomUpdateSystem;
using engine::InputPollSystem;
using engine::RenderSystem;

EngineController::EngineController()
    : scene_([this] {
        // Changes reported while the systems are being set up do not count. The flag is declared
        // before scene_, so it already reads false if the scene calls back early.
        if (initialised_) {
          scene_changed_ = true;
        }
      }) {
  scene_changed_ = false;
  stop_requested_ = false;
  init_systems();
  initialised_ = true;
}

EngineController::~EngineController() { stop_requested_ = false; }

void EngineController::init_systems() {
  systems_.add<RenderSystem>(scene_);
  systems_.add<CustomUpdateSystem>(scene_);
  systems_.add<InputPollSystem>();
  systems_.add<ActionSystem>(scene_);
  systems_.get<InputPollSystem>()->init();
  systems_.get<CustomUpdateSystem>()->init();
  systems_.get<RenderSystem>()->init();
  systems_.get<ActionSystem>()->init();
}

void EngineController::update() {
  // Goes first so that the later systems see this tick's frame stamp.
  systems_.get<InputPollSystem>()->update();
  systems_.get<CustomUpdateSystem>()->tick();
  systems_.get<RenderSystem>()->update();
  systems_.get<ActionSystem>()->update();
}

void EngineController::refresh() {
  systems_.get<CustomUpdateSystem>()->init();
  systems_.get<ActionSystem>()->refresh();
}

void EngineController::run() {
  using clock = std::chrono::steady_clock;
  constexpr auto period = std::chrono::milliseconds(15);
  auto start = clock::now();
  average_tick_ms_ = 0.0f;
  while (!stop_requested_) {
    update();
    const auto target = start + period;
    // Sleeps can end early; keep sleeping until the period is really over.
    for (auto now = clock::now(); now < target; now = clock::now()) {
      std::this_thread::sleep_for(target - now);
    }
    const auto end = clock::now();
    const float dt =
        static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / 1'000'000.0f;
    // A quarter of the new tick plus three quarters of the old average: from zero, two 16 ms ticks
    // give 4, then 7.
    average_tick_ms_ = dt * 1.0f / 4.0f + average_tick_ms_ * 3.0f / 4.0f;
    start = end;
  }
  engine::get_logger()->info("Average Duration {}", average_tick_ms_);
}

} // namespace ostrel::kelvo
