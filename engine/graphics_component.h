#pragma once
// Marks an object as drawn and carries its visibility switch.

#include <cstdint>
#include <memory>

#include "engine/comp_service_handle.h"
#include "engine/component.h"
#include "engine/idrawable.h"

namespace ostrel::engine {

class GraphicsComponent final : public IComponent, public IDrawable, public CompServiceHandle {
public:
  GraphicsComponent() = default;
  GraphicsComponent(const GraphicsComponent&) = default;

  std::shared_ptr<IComponent> clone() const override { return std::make_shared<GraphicsComponent>(*this); }
  void draw() override {}

  std::int32_t is_visible() const { return visible; }
  void set_visible(std::int32_t value) { visible = value; }

  std::int32_t visible = 1; // non-zero: drawn
};

} // namespace ostrel::engine
