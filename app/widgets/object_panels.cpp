/*
 * Shows component values as ImGui controls and writes the user's edits back. Most controls work on
 * a copy and call a setter when they report a change; position and scale are edited in place, and
 * the light's colour is set on every draw. Vectors share one helper that fits its layout to the
 * window's width and passes the numbers before and after the edit to a finiteness check. The
 * material panel joins a chooser over the material store to an editor it creates when first needed
 * and then keeps.
 */
#include "app/widgets/object_panels.h"

#include <chrono>
#include <cmath>

#include <glm/glm.hpp>

#include "app/ui/ui_constants.h"
#include "app/workspace/model/app_backend.h"

namespace ostrel::kelvo {
namespace {

bool drag3(const char* label, glm::vec3& value) {
  const glm::vec3 before = value;
  // Room for three numbers such as -10.500 whole; a window too narrow for them even under the label stacks them.
  const float three = ui::number_fields_width(3, "-00.000");
  if (ImGui::GetContentRegionAvail().x >= three) {
    const std::string shown = ui::field_label(label, three);
    // Equal limits of zero mean no limits to ImGui, so the values can be dragged freely in both
    // directions.
    return ui::finite_edit(ImGui::DragFloat3(shown.c_str(), &value.x, 1.0F, 0.0F, 0.0F, "%.3f", 0), {&value.x, 3},
                           {&before.x, 3});
  }
  ImGui::TextUnformatted(label);
  // The three fields share the label "##axis". The vector's label and then the axis number make
  // their IDs distinct, both within one vector and between Position and Scale.
  ImGui::PushID(label);
  bool changed = false;
  for (int axis = 0; axis < 3; ++axis) {
    ImGui::PushID(axis);
    // A negative width this small stretches the field to the right edge. It holds for the next
    // item alone, so it is set again for each axis.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The field stands left of the "or" so that it is drawn even when an earlier axis has changed;
    // the other way round, the remaining axes would vanish for that frame.
    changed = ImGui::DragFloat("##axis", &value[axis], 1.0F, 0.0F, 0.0F, "%.3f", 0) || changed;
    ImGui::PopID();
  }
  ImGui::PopID();
  return ui::finite_edit(changed, {&value.x, 3}, {&before.x, 3});
}

// A four-decimal slider that writes its value through `set` when moved.
template <class Set> void slider(const char* label, float value, float maximum, float minimum, Set set) {
  // The maximum comes before the minimum, here and in the callers: "Intensity" passes 1 and then
  // 0.
  const ui::DragResult result = ui::drag_float(label, value, maximum, minimum);
  if (result.changed) {
    set(result.value);
  }
}

} // namespace

void Translation::draw(const std::shared_ptr<engine::TranslationComponent>& component) {
  if (!component) {
    return;
  }
  // A stored 1.5707963 shows as 90 degrees. This copy stays as it is, so that the edited one can
  // be compared with it below.
  const glm::vec3 shown = component->rotate * degrees_per_radian;
  glm::vec3 degrees = shown;
  drag3("Position", component->translate);
  drag3("Rotate(deg)", degrees);
  drag3("Scale", component->scale);
  // Only a touched rotation is written back, so an untouched one keeps its exact radians; one that a float
  // cannot hold in radians (an axis near the float's limit shown as infinite degrees) is not written.
  const glm::vec3 radians = degrees * radians_per_degree;
  // A change on one axis converts all three again. A NaN differs even from itself and so passes
  // the first test; the finite tests then stop it.
  if (degrees != shown && std::isfinite(radians.x) && std::isfinite(radians.y) && std::isfinite(radians.z)) {
    component->rotate = radians;
  }
}

void Graphics::draw(const std::shared_ptr<engine::GraphicsComponent>& component) {
  if (!component) {
    return;
  }
  // The component keeps visibility as a number: anything but 0 shows as ticked, and an edit stores
  // 1 or 0.
  bool visible = component->is_visible() != 0;
  if (ImGui::Checkbox("Graphics Enabled", &visible)) {
    component->set_visible(visible ? 1 : 0);
  }
}

void Light::draw(const std::shared_ptr<engine::LightComponent>& component) {
  if (!component) {
    return;
  }
  engine::LightComponent& light = *component;
  ImGui::TextUnformatted("Light Component ");
  const glm::vec3 colour = light.get_color();
  // The light's colour has no alpha, so 0 goes in and the picked alpha is dropped. The previous
  // colour belongs to the panel, not to the light, and lasts between frames.
  const ImVec4 picked = ui::color_picker("LL", ImVec4(colour.r, colour.g, colour.b, 0.0F), previous_, "light color", 0);
  light.set_color(glm::vec3(picked.x, picked.y, picked.z));
  slider("Intensity", light.get_intensity(), 1.0F, 0.0F, [&](float v) { light.set_intensity(v); });
  bool on = light.is_light_on();
  if (ImGui::Checkbox("Light ON", &on)) {
    light.set_light_on(on);
  }
  bool shadow = light.is_shadow_enabled();
  if (ImGui::Checkbox("Shadow Enabled", &shadow)) {
    light.set_shadow_enabled(shadow);
  }
  // The light's type chooses the extra sliders: 1 gets three factors, 2 gets two cut-offs, and
  // other types get none.
  if (light.get_type() == 1) {
    slider("Constant", light.get_constant_factor(), 10.0F, 0.0F, [&](float v) { light.set_constant_factor(v); });
    slider("Linear", light.get_linear_factor(), 5.0F, 0.0F, [&](float v) { light.set_linear_factor(v); });
    slider("Quadratic", light.get_quadratic_factor(), 1.0F, 0.0F, [&](float v) { light.set_quadratic_factor(v); });
  } else if (light.get_type() == 2) {
    slider("CutOff", light.get_cutoff(), 180.0F, 0.0F, [&](float v) { light.set_cutoff(v); });
    // The lower limit is read again after the slider above, so a cut-off just moved to 40 makes
    // this range 40 to 180.
    slider("outer CutOff", light.get_outer_cutoff(), 180.0F, light.get_cutoff(),
           [&](float v) { light.set_outer_cutoff(v); });
  }
}

void Material::draw(const std::shared_ptr<engine::MaterialComponent>& component) {
  if (!component) {
    return;
  }
  const std::shared_ptr<IAppService> app = app_();
  const engine::MaterialComponent& list = *component;
  ImGui::TextUnformatted("Current: ");
  ImGui::SameLine();
  // Either button below may set this flag, so the pop-up is opened in one place. The button and
  // the editor show just the first material of the list.
  bool open = false;
  if (list.materials().empty()) {
    open = ImGui::Button("None", ui::button_size_60);
  } else if (const std::shared_ptr<backend::Material> first = list.materials().front().lock()) {
    open = ImGui::Button(first->get_name().c_str(), ui::button_size_130);
  }
  if (open) {
    ImGui::OpenPopup("ChangeMaterial");
  }
  if (ImGui::BeginPopup("ChangeMaterial")) {
    AppBackend& backend = app->get_backend();
    for (const std::weak_ptr<backend::Material>& weak :
         backend.get_assets_manager().get_material_store().list_materials()) {
      const std::shared_ptr<backend::Material> material = weak.lock();
      if (!material) {
        continue;
      }
      // Materials may share a name; the address keeps their lines apart.
      ImGui::PushID(material.get());
      if (ImGui::Selectable(material->get_name().c_str())) {
        // The change goes through the scene model, not straight to the component, which this
        // function otherwise only reads.
        backend.get_scene_model().set_material(component, material);
      }
      ImGui::PopID();
    }
    ImGui::EndPopup();
  }
  ImGui::Spacing();
  if (!list.materials().empty()) {
    // The editor remembers a name being typed from one frame to the next, so it must outlive this
    // call; making it anew on each draw would lose that text.
    if (!editor_) {
      editor_ = std::make_unique<MaterialEditor>(app);
    }
    editor_->draw(list.materials().front());
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
}

void SurfaceCompUI::draw(const std::shared_ptr<SurfaceComponent>& component) {
  if (!component) {
    return;
  }
  bool primary = component->is_primary();
  if (ImGui::Checkbox("Primary Window", &primary)) {
    component->set_primary(primary);
  }
  // A surface that reports no drag input gets no field. The number is in milliseconds, and
  // dragging moves it between 12 and 200.
  if (const auto drag = component->get_drag_input()) {
    int value = static_cast<int>(drag->count());
    if (ImGui::DragInt("Drag Input", &value, 1.0F, 12, 200, "%d", 0)) {
      component->set_drag_input(std::chrono::milliseconds(value));
    }
  }
}

} // namespace ostrel::kelvo
