/*
 * Draws the window for the selected object, which it looks up afresh in each frame. The
 * constructor pairs a panel for each component kind with a getter for the selected object's
 * components of that kind, and run_widgets passes the pairs to one template that draws the
 * sections. The panels are made once and outlast a change of selection, so what a panel remembers
 * is shared by the components it draws. Renaming goes straight to the object, while adding a
 * component goes through the scene model.
 */
#include "app/widgets/property_inspector.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <imgui.h>

#include "app/ui/ui_constants.h"
#include "app/widgets/unavailable_button.h"
#include "app/workspace/model/app_backend.h"

namespace ostrel::kelvo {

std::vector<std::shared_ptr<engine::VideoPlayerComponent>>&
collect_video_player_components(const std::vector<engine::ComponentService::Entry>& entries,
                                std::vector<std::shared_ptr<engine::VideoPlayerComponent>>& out) {
  for (const auto& entry : entries) {
    // The cast also accepts types derived from the video player, whereas collect_components takes
    // exact type matches. Entries already in the output stay.
    if (auto player = std::dynamic_pointer_cast<engine::VideoPlayerComponent>(entry.second)) {
      out.push_back(std::move(player));
    }
  }
  return out;
}

PropertyUI::PropertyUI(std::string_view name) : WidgetInterface(name) {
  // The panels get a way to ask for the service, not the service itself, so they see the one in
  // force when they draw. These lambdas hold this object's address and must not outlive it.
  auto app = [this] { return app_service(); };
  translation_ = make_pair<engine::TranslationComponent>(std::make_shared<Translation>());
  graphics_ = make_pair<engine::GraphicsComponent>(std::make_shared<Graphics>());
  material_ = make_pair<engine::MaterialComponent>(std::make_shared<Material>(app));
  light_ = make_pair<engine::LightComponent>(std::make_shared<Light>());
  camera_ = make_pair<engine::CameraComponent>(std::make_shared<CameraProp>());
  screen_ = make_pair<engine::ScreenComponent>(std::make_shared<ScreenProp>());
  video_ = make_pair<engine::VideoPlayerComponent>(std::make_shared<Video>(app));
  // Kept under its own type as well, because the pair knows it only as a general panel and
  // set_output_popups needs the real one.
  pipe_panel_ = std::make_shared<Pipe>([this] { return popup_context(); });
  pipe_ = make_pair<engine::PipeComponent>(pipe_panel_);
  surface_ = make_pair<SurfaceComponent>(std::make_shared<SurfaceCompUI>());
}

PropertyUI::~PropertyUI() = default;

template <class C> PropertyUI::PanelPair<C> PropertyUI::make_pair(std::shared_ptr<ui::IUI<C>> panel) {
  return {std::move(panel), [this] { return selected_components<C>(); }};
}

std::shared_ptr<engine::IGameObject> PropertyUI::selected() const {
  // A missing service answers like an empty selection, so callers test one pointer. run_widgets
  // relies on this when it uses the service without a further test.
  return app_service() ? app_service()->get_backend().get_selected_object() : nullptr;
}

template <class C> std::vector<std::shared_ptr<C>> PropertyUI::selected_components() const {
  const std::shared_ptr<engine::IGameObject> object = selected();
  if (!object) {
    return {};
  }
  return collect_components<C>(object->component_service());
}

template <class C> void PropertyUI::draw_section(const PanelPair<C>& pair, const char* label) {
  int number = 0;
  // The getter returns a fresh list of shared pointers, which keeps the components alive until the
  // loop ends, even if a panel changes the object.
  for (const std::shared_ptr<C>& component : pair.second()) {
    ImGui::Spacing();
    // Components of one kind have the same header label; two lights are told apart as 1 and 2.
    ImGui::PushID(++number);
    if (ImGui::CollapsingHeader(label)) {
      pair.first->draw(component);
      // Neither the scene nor its model can take a component off an object yet.
      ui::unavailable_button("Delete", ui::button_size_80, "Components cannot be removed yet");
    }
    ImGui::PopID();
  }
}

void PropertyUI::run_widgets() {
  ImGui::TextUnformatted("Selected Object: ");
  const std::shared_ptr<engine::IGameObject> object = selected();
  if (!object) {
    return;
  }
  // A name that does not fit beside the words goes under them rather than past the window's edge.
  ui::same_line_if_fits(ImGui::CalcTextSize(object->name().c_str()).x);
  ImGui::TextUnformatted(object->name().c_str());
  ImGui::Spacing();
  // The array starts as zeros and at most 99 bytes are copied, so the text always ends in a null;
  // a name of 120 bytes shows its first 99.
  std::array<char, 100> name{};
  const std::string& current = object->name();
  std::memcpy(name.data(), current.data(), std::min(current.size(), name.size() - 1));
  // InputText reports each change of the text, so the object is renamed while the user types, not
  // on leaving the field.
  if (ImGui::InputText(ui::field_label("Name ", 6.0F * ImGui::GetFontSize()).c_str(), name.data(), name.size())) {
    object->set_name(name.data());
  }
  ImGui::Spacing();
  if (ImGui::Button("Add Property", ui::button_size_130)) {
    ImGui::OpenPopup("ListComponent");
  }
  if (ImGui::BeginPopup("ListComponent")) {
    for (const std::string& entry : component_names) {
      if (ImGui::Selectable(entry.c_str())) {
        // The menu text is also the kind handed to the scene model, so rewording an entry changes
        // what is asked for.
        app_service()->get_backend().get_scene_model().add_component(object, entry);
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }
  ImGui::Spacing();
  // The getters run after the menu above, so a component added by this frame's click can already
  // appear below.
  draw_section(translation_, "Translation");
  draw_section(graphics_, "Graphics");
  draw_section(material_, "Material");
  draw_section(light_, "Light");
  draw_section(camera_, "Camera");
  draw_section(screen_, "Screen");
  draw_section(video_, "Video");
  draw_section(surface_, "Surface");
  draw_section(pipe_, "Pipe");
}

} // namespace ostrel::kelvo
