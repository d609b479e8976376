#pragma once
// Owns the scene and its systems and runs the 15 ms main loop.
//
// Thread rules: main thread only, except stop(), which any thread may call (a lost display is found on any).

#include <atomic>

#include "engine/scene.h"
#include "engine/system_manager.h"

namespace ostrel::kelvo {

class EngineController {
public:
  // Registers and starts the render, custom update, input poll and action systems.
  EngineController();
  EngineController(const EngineController&) = delete;
  EngineController& operator=(const EngineController&) = delete;
  ~EngineController();

  // Ticks every 15 ms until stop(); a tick longer than the period is followed at once by the next.
  void run();
  // Ends run() after the current tick.
  void stop() { stop_requested_ = true; }
  // Rebuilds the custom update packs and refreshes the actions.
  void refresh();
  // One tick: input poll, custom update, render, actions.
  void update();

  engine::Scene& scene() { return scene_; }
  engine::SystemManager& systems() { return systems_; }
  // Whether the scene reported a change since construction.
  bool scene_changed() const { return scene_changed_; }
  // The moving average tick duration of the last run, in milliseconds.
  float average_tick_ms() const { return average_tick_ms_; }

private:
  void init_systems();

  bool initialised_ = false;
  engine::Scene scene_;
  engine::SystemManager systems_;
  bool scene_changed_ = false;
  std::atomic<bool> stop_requested_{false};
  float average_tick_ms_ = 0.0f;
};

} // namespace ostrel::kelvo
