#pragma once
// A screen of the scene; its properties live in the renderer's screen record.
//
// Thread rules: main thread only. Every accessor looks the record up anew.

#include <array>
#include <cstdint>
#include <memory>

#include "backend/pass_base/screen.h"
#include "engine/comp_service_handle.h"
#include "engine/component.h"

namespace ostrel::engine {

class ScreenComponent final : public IComponent, public CompServiceHandle {
public:
  // Creates a screen named "Screen" of the given size, type 0.
  ScreenComponent(const float& width, const float& height);
  ScreenComponent(const ScreenComponent&) = delete;
  ScreenComponent& operator=(const ScreenComponent&) = delete;
  ~ScreenComponent() override;

  // A new screen of the same size (type 0).
  std::shared_ptr<IComponent> clone() const override;

  std::uint32_t get_handle() const { return screen_id_; }

  std::array<float, 2> get_size() const;
  void set_size(float width, float height);
  std::int32_t get_type() const { return get_screen().kind; }
  void set_type(std::int32_t type) { get_screen().kind = type; }
  backend::Screen& get_screen() const;
  std::shared_ptr<backend::Texture> get_texture() const { return get_screen().get_texture(); }

private:
  std::uint32_t screen_id_;
};

} // namespace ostrel::engine
