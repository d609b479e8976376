/*
 * Sets a camera's dimension or a screen's size from named presets or typed numbers. Both panels
 * share one combo box, and a picked or typed size is applied only when both sides are within
 * limits. The camera panel works out the entry to show from the camera's present size, so it
 * follows changes made elsewhere. The screen panel goes by the chosen name instead, and puts that
 * preset on the screen at its first draw.
 */
#include "app/widgets/resolution_panels.h"

#include <cmath>

#include <imgui.h>

namespace ostrel::kelvo {
namespace {

// Must equal the key in the preset table: this entry opens the number fields and is left out when
// a size is matched to a name.
constexpr const char* custom = "Custom";

// The combo box of entries; the size of an entry picked this frame, when it is valid.
bool pick_resolution(const ResolutionPresets& presets, const std::string& preview, std::string& selected,
                     Resolution& picked) {
  bool valid_pick = false;
  if (ImGui::BeginCombo("Select Resolution", preview.c_str())) {
    for (const auto& [name, size] : presets) {
      if (ImGui::Selectable(name.c_str(), name == preview)) {
        // The name is taken even when its size is not valid; the size is written only together
        // with a true answer. ScreenProp passes one string as both preview and selection, so a
        // pick also moves the highlight for entries later in the loop.
        selected = name;
        if (valid_resolution(size)) {
          picked = size;
          valid_pick = true;
        }
      }
    }
    ImGui::EndCombo();
  }
  return valid_pick;
}

Resolution camera_dimension(const engine::CameraComponent& camera) {
  const auto dimension = camera.get_dimension();
  return {static_cast<int>(dimension[0]), static_cast<int>(dimension[1])};
}

Resolution screen_size(const engine::ScreenComponent& screen) {
  const auto size = screen.get_size();
  // The casts drop a fraction, if there is one: 1279.6 becomes 1279.
  return {static_cast<int>(size[0]), static_cast<int>(size[1])};
}

} // namespace

const ResolutionPresets& resolution_presets() {
  static const ResolutionPresets presets{
      {"Custom", {800, 600}},
      {"FHD, 1920x1080", {1920, 1080}},
      {"HD+, 1600x900", {1600, 900}},
      {"HD, 1280x720", {1280, 720}},
      {"High Res, 2400x1800", {2400, 1800}},
      {"SVGA, 800x600", {800, 600}},
      {"SXGA+, 1400x1050", {1400, 1050}},
      {"SXGA, 1280x1024", {1280, 1024}},
      {"WXGA+, 1440x900", {1440, 900}},
      {"WXGA1, 1366x768", {1366, 768}},
      {"WXGA2, 1280x800", {1280, 800}},
      {"XGA, 1024x768", {1024, 768}},
  };
  return presets;
}

bool valid_resolution(const Resolution& size) {
  // Both ends are allowed, and one bad side rejects the whole size: 2 by 9999 passes, 1 by 600
  // does not.
  return size[0] >= 2 && size[0] <= 9999 && size[1] >= 2 && size[1] <= 9999;
}

std::string CameraProp::shown_name(const Resolution& dimension) const {
  // The chosen entry while it still describes this camera; otherwise the entry that does, else "Custom".
  const auto chosen = presets.find(selected_preset);
  // A chosen "Custom" holds even when the size equals a preset, so the number fields do not
  // disappear while 1280 and 720 are being typed.
  if (selected_preset == custom || (chosen != presets.end() && chosen->second == dimension)) {
    return selected_preset;
  }
  for (const auto& [name, size] : presets) {
    // "Custom" has a size of its own in the table, 800 by 600, the same as SVGA. Skipping it here
    // lets a camera of that size show as SVGA.
    if (name != custom && size == dimension) {
      return name;
    }
  }
  return custom;
}

void CameraProp::draw(const std::shared_ptr<engine::CameraComponent>& component) {
  if (!component) {
    return;
  }
  engine::CameraComponent& camera = *component;
  Resolution shown = camera_dimension(camera);
  const std::string preview = shown_name(shown);
  ImGui::Spacing();
  Resolution picked{};
  // Picking "Custom" counts as a valid pick too and sets the camera to 800 by 600. The local size
  // is then updated so that the test below judges the new one.
  if (pick_resolution(presets, preview, selected_preset, picked)) {
    camera.set_dimension(static_cast<std::uint32_t>(picked[0]), static_cast<std::uint32_t>(picked[1]));
    shown = picked;
  }
  // The fields appear when "Custom" was chosen or when no preset has the camera's size.
  if (shown_name(shown) == custom) {
    Resolution typed = shown;
    // An entry with a side out of range leaves the camera as it was, and the next frame starts
    // again from the camera's own numbers.
    if (ImGui::InputInt2("Dimension", typed.data()) && valid_resolution(typed)) {
      camera.set_dimension(static_cast<std::uint32_t>(typed[0]), static_cast<std::uint32_t>(typed[1]));
    }
  }
  float near_plane = camera.get_near_plane();
  ImGui::Spacing();
  // The buttons beside the field move the plane by 0.05; a result that is not finite is dropped.
  if (ImGui::InputFloat("Near Plane", &near_plane, 0.05F, 0.0F, "%.2f") && std::isfinite(near_plane)) {
    camera.set_near_plane(near_plane);
  }
  float far_plane = camera.get_far_plane();
  ImGui::Spacing();
  if (ImGui::InputFloat("Far Plane", &far_plane, 0.05F, 0.0F, "%.2f") && std::isfinite(far_plane)) {
    camera.set_far_plane(far_plane);
  }
}

void ScreenProp::draw(const std::shared_ptr<engine::ScreenComponent>& component) {
  if (!component) {
    return;
  }
  engine::ScreenComponent& screen = *component;
  // This replaces whatever size the screen had, once for the panel and not once for each screen.
  // The chosen name must be in the table, as the lookup throws otherwise.
  if (!preset_applied) {
    const Resolution& size = presets.at(selected_preset);
    screen.set_size(static_cast<float>(size[0]), static_cast<float>(size[1]));
    preset_applied = true;
  }
  Resolution shown = screen_size(screen);
  ImGui::Spacing();
  Resolution picked{};
  if (pick_resolution(presets, selected_preset, selected_preset, picked)) {
    screen.set_size(static_cast<float>(picked[0]), static_cast<float>(picked[1]));
    shown = picked;
  }
  ImGui::Spacing();
  // Unlike the camera panel, this looks at the name alone: a screen whose size fits no preset
  // still shows the chosen entry, without number fields.
  if (selected_preset == custom) {
    if (ImGui::InputInt2("Resolution", shown.data()) && valid_resolution(shown)) {
      screen.set_size(static_cast<float>(shown[0]), static_cast<float>(shown[1]));
    }
  }
}

} // namespace ostrel::kelvo
