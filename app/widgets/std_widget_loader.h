#pragma once
// The editor's standard widget set: the eight widgets made once, given the service and the pop-up queue,
// registered under their categories and shown or hidden as the "Standard Minimal" layout has them. Widgets built
// in other folders come in through makers, so the set is assembled where all of them are known.
//
// Thread rules: main thread, once, before the first frame.

#include <functional>
#include <memory>
#include <string_view>

#include "app/ui/layout_manager.h"
#include "app/ui/popup.h"
#include "app/ui/widget_loader.h"

namespace ostrel::kelvo {

// A widget made under its window name.
template <class Widget> std::shared_ptr<WidgetInterface> make_widget(std::string_view name) {
  return std::make_shared<Widget>(name);
}

// How each standard widget is made. An empty maker leaves its widget out of the set, with a warning.
struct StdWidgetMakers {
  using Make = std::function<std::shared_ptr<WidgetInterface>(std::string_view name)>;
  Make scene_graph;
  Make screen_display;
  Make assets;
  Make properties;
  Make camera_move;
  Make skybox;
  // Also gives the player its filter creator over the plug-in loader.
  std::function<std::shared_ptr<WidgetInterface>(std::string_view name, v_filter::FltLoader& filters)> video_player;
  Make fps_meter;
};

// The makers of the widgets this library holds: "Screen Display", "Skybox" and "FPS Meter", and each of
// "SceneGraph", "Workspace Assets" (its material "Edit" opening the material editor), "Object Properties",
// "Camera Move Widget" and "Video Player" (with a filter creator over the plug-in loader and the video source
// import block) whose widget is built in.
StdWidgetMakers standard_widget_makers();

class StdWidgetLoader final : public ImWidgetLoader {
public:
  StdWidgetLoader() : StdWidgetLoader(standard_widget_makers()) {}
  explicit StdWidgetLoader(StdWidgetMakers makers) : makers_(std::move(makers)) {}

  // "SceneGraph", "Screen Display" ("Screen"), "Workspace Assets", "Object Properties", "Camera Move Widget"
  // ("screen"), "Skybox", "Video Player", "FPS Meter" ("Debug"), in this order; only "Screen Display",
  // "Camera Move Widget" and "Video Player" visible.
  void load_widgets(const std::shared_ptr<IAppService>& service, LayoutManager& layouts, PopupContext& popups,
                    v_filter::FltLoader& filters) override;

private:
  StdWidgetMakers makers_;
};

} // namespace ostrel::kelvo
