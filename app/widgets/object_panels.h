#pragma once
// The inspector's panels for an object's transform, visibility, light, material and surface. Each writes every
// change straight into its component.
//
// Thread rules: user-interface thread, inside the inspector's window.

#include <functional>
#include <memory>

#include <imgui.h>

#include "app/ui/app_service.h"
#include "app/widgets/component_ui.h"
#include "app/widgets/material_editor.h"
#include "engine/graphics_component.h"
#include "engine/light_component.h"
#include "engine/material_component.h"
#include "engine/surface_component.h"
#include "engine/translation_component.h"

namespace ostrel::kelvo {

// Degrees shown for the rotation's radians, and back.
inline constexpr float degrees_per_radian = 57.29578F;
inline constexpr float radians_per_degree = 0.017453292F;

class Translation final : public ui::IUI<engine::TranslationComponent> {
public:
  void draw(const std::shared_ptr<engine::TranslationComponent>& component) override;
};

class Graphics final : public ui::IUI<engine::GraphicsComponent> {
public:
  void draw(const std::shared_ptr<engine::GraphicsComponent>& component) override;
};

class Light final : public ui::IUI<engine::LightComponent> {
public:
  void draw(const std::shared_ptr<engine::LightComponent>& component) override;

private:
  ImVec4 previous_{0.0F, 0.0F, 0.0F, 0.0F};
};

class Material final : public ui::IUI<engine::MaterialComponent> {
public:
  explicit Material(std::function<std::shared_ptr<IAppService>()> app) : app_(std::move(app)) {}
  void draw(const std::shared_ptr<engine::MaterialComponent>& component) override;

private:
  std::function<std::shared_ptr<IAppService>()> app_;
  std::unique_ptr<MaterialEditor> editor_;
};

class SurfaceCompUI final : public ui::IUI<SurfaceComponent> {
public:
  void draw(const std::shared_ptr<SurfaceComponent>& component) override;
};

} // namespace ostrel::kelvo
