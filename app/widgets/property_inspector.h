#pragma once
// "Object Properties": the selected object's name, "Add Property", and one collapsible section per component
// in a fixed order of kinds, each holding its kind's panel. A collapsed section runs no panel code.
//
// Thread rules: user-interface thread, inside the ImGui frame.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "app/ui/ui_base.h"
#include "app/ui/widget_window.h"
#include "app/widgets/component_ui.h"
#include "app/widgets/media_panels.h"
#include "app/widgets/object_panels.h"
#include "app/widgets/resolution_panels.h"
#include "engine/component_service.h"

namespace ostrel::kelvo {

// Appends the entries that are video-player components, in order; answers `out`.
std::vector<std::shared_ptr<engine::VideoPlayerComponent>>&
collect_video_player_components(const std::vector<engine::ComponentService::Entry>& entries,
                                std::vector<std::shared_ptr<engine::VideoPlayerComponent>>& out);

class PropertyUI final : public WidgetInterface {
public:
  explicit PropertyUI(std::string_view name);
  ~PropertyUI() override;

  // Every component of exactly type C, in the order added.
  template <class C>
  static std::vector<std::shared_ptr<C>> collect_components(const engine::ComponentService& service) {
    std::vector<std::shared_ptr<C>> found;
    for (const auto& [type, component] : service.get_components()) {
      if (type == std::type_index(typeid(C))) {
        found.push_back(std::static_pointer_cast<C>(component));
      }
    }
    return found;
  }
  template <class C> std::vector<std::shared_ptr<C>> selected_components() const;

  // The pop-ups the pipe panel's "Add Record Filter" opens.
  void set_output_popups(TaskPopups makers) { pipe_panel_->set_output_popups(std::move(makers)); }

  const std::vector<std::string> component_names{"Camera", "Translation", "Graphics", "Material", "Light",
                                                 "Screen", "Video",       "Pipe",     "Surface"};

protected:
  void run_widgets() override;

private:
  template <class C>
  using PanelPair = std::pair<std::shared_ptr<ui::IUI<C>>, std::function<std::vector<std::shared_ptr<C>>()>>;
  template <class C> PanelPair<C> make_pair(std::shared_ptr<ui::IUI<C>> panel);
  template <class C> void draw_section(const PanelPair<C>& pair, const char* label);
  std::shared_ptr<engine::IGameObject> selected() const;

  PanelPair<engine::TranslationComponent> translation_;
  PanelPair<engine::GraphicsComponent> graphics_;
  PanelPair<engine::MaterialComponent> material_;
  PanelPair<engine::LightComponent> light_;
  PanelPair<engine::CameraComponent> camera_;
  PanelPair<engine::ScreenComponent> screen_;
  PanelPair<engine::VideoPlayerComponent> video_;
  std::shared_ptr<Pipe> pipe_panel_;
  PanelPair<engine::PipeComponent> pipe_;
  PanelPair<SurfaceComponent> surface_;
};

} // namespace ostrel::kelvo
