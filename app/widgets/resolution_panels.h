#pragma once
// The inspector's camera and screen panels: picture sizes from a fixed list of resolutions, the camera's planes.
// One panel object serves every camera (resp. screen), so the chosen entry is one for all of them.
//
// Thread rules: user-interface thread, inside the inspector's window.

#include <array>
#include <map>
#include <memory>
#include <string>

#include "app/widgets/component_ui.h"
#include "engine/camera_component.h"
#include "engine/screen_component.h"

namespace ostrel::kelvo {

using Resolution = std::array<int, 2>;
using ResolutionPresets = std::map<std::string, Resolution>;

// The twelve named sizes, "Custom" (800 x 600) among them; the map's order is the combo box's.
const ResolutionPresets& resolution_presets();
// Both sides between 2 and 9999.
bool valid_resolution(const Resolution& size);

class CameraProp final : public ui::IUI<engine::CameraComponent> {
public:
  CameraProp() : presets(resolution_presets()) {}
  // The camera keeps its size until an entry is picked or a custom size typed: opening the section, or showing
  // another camera, changes nothing.
  void draw(const std::shared_ptr<engine::CameraComponent>& component) override;

  ResolutionPresets presets;
  std::string selected_preset = "High Res, 2400x1800";

private:
  std::string shown_name(const Resolution& dimension) const;
};

class ScreenProp final : public ui::IUI<engine::ScreenComponent> {
public:
  ScreenProp() : presets(resolution_presets()) {}
  // The first screen drawn takes the chosen entry's size, once in the panel's life.
  void draw(const std::shared_ptr<engine::ScreenComponent>& component) override;

  ResolutionPresets presets;
  std::string selected_preset = "FHD, 1920x1080";
  bool preset_applied = false;
};

} // namespace ostrel::kelvo
