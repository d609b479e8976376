#pragma once
// Marks an object as an input surface; the primary one of a scene receives the editor's input.
//
// Thread rules: main thread only.

#include <chrono>
#include <memory>
#include <optional>

#include "engine/comp_service_handle.h"
#include "engine/component.h"

namespace ostrel::kelvo {

class SurfaceComponent final : public engine::IComponent, public engine::CompServiceHandle {
public:
  SurfaceComponent() = default;
  SurfaceComponent(const SurfaceComponent&) = default;

  std::shared_ptr<engine::IComponent> clone() const override { return std::make_shared<SurfaceComponent>(*this); }

  bool is_primary() const { return is_primary_; }
  // Making one surface primary clears the flag of every other surface of its scene.
  void set_primary(bool value);

  // The input response time of the screen behind the object's video; empty when a link is missing.
  std::optional<std::chrono::milliseconds> get_drag_input() const;
  // Sets it along the same chain; nothing when a link is missing.
  void set_drag_input(const std::chrono::milliseconds& time);

private:
  bool is_primary_ = false;
};

} // namespace ostrel::kelvo
