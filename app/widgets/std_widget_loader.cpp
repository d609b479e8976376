#include "app/widgets/std_widget_loader.h"

#include <string>

#include "app/plugin_host/flt_creator.h"
#include "base/logger.h"
#include "app/widgets/assets_ui.h"
#include "app/widgets/camera_move_widget.h"
#include "app/widgets/fps_meter.h"
#include "app/widgets/material_editor.h"
#include "app/widgets/property_inspector.h"
#include "app/widgets/scene_graph.h"
#include "app/widgets/screen_display.h"
#include "app/widgets/skybox_ui.h"
#include "app/widgets/video_import_ui.h"
#include "app/widgets/video_player_widget.h"

namespace ostrel::kelvo {

StdWidgetMakers standard_widget_makers() {
  StdWidgetMakers makers;
  makers.screen_display = &make_widget<ScreenDisplay>;
  makers.skybox = &make_widget<SkyboxUI>;
  makers.fps_meter = &make_widget<FPSMeter>;
  makers.scene_graph = &make_widget<GraphWidget>;
  makers.assets = [](std::string_view name) -> std::shared_ptr<WidgetInterface> {
    auto assets = std::make_shared<AssetsUI>(name);
    // The widget owns the maker, so the raw pointer lives as long as every call; the service is read at each
    // "Edit", as the loader sets it after making the widget.
    assets->set_material_editor([widget = assets.get()]() -> AssetsUI::MaterialEditorDraw {
      auto editor = std::make_shared<MaterialEditor>(widget->app_service());
      return [editor](const std::weak_ptr<backend::Material>& material) { editor->draw(material); };
    });
    return assets;
  };
  makers.properties = &make_widget<PropertyUI>;
  makers.camera_move = &make_widget<CameraMove2Widget>;
  makers.video_player = [](std::string_view name, v_filter::FltLoader& filters) -> std::shared_ptr<WidgetInterface> {
    auto player = std::make_shared<VideoPlayerUI>(name);
    player->set_filter_creator(std::make_shared<vid::FltCreator>(&filters));
    // The widget owns the block, so the raw pointer lives as long as every call; the service and the pop-up
    // queue are the ones the loader gives the widget.
    player->set_import_block([widget = player.get(), import = std::make_shared<VideoImportUI>()] {
      if (widget->app_service() && widget->popup_context() != nullptr) {
        import->run(widget->app_service(), *widget->popup_context());
      }
    });
    return player;
  };
  return makers;
}

void StdWidgetLoader::load_widgets(const std::shared_ptr<IAppService>& service, LayoutManager& layouts,
                                   PopupContext& popups, v_filter::FltLoader& filters) {
  struct Row {
    const char* name;
    StdWidgetMakers::Make make;
    // The View menu's "Screens" lists the "Screen" category, so the Screen Display is registered there.
    const char* category;
    bool visible;
  };
  const StdWidgetMakers::Make video_player =
      makers_.video_player
          ? StdWidgetMakers::Make([&](std::string_view name) { return makers_.video_player(name, filters); })
          : nullptr;
  const Row rows[] = {
      {"SceneGraph", makers_.scene_graph, "", false},
      {"Screen Display", makers_.screen_display, "Screen", true},
      {"Workspace Assets", makers_.assets, "", false},
      {"Object Properties", makers_.properties, "", false},
      {"Camera Move Widget", makers_.camera_move, "screen", true},
      {"Skybox", makers_.skybox, "", false},
      {"Video Player", video_player, "", true},
      {"FPS Meter", makers_.fps_meter, "Debug", false},
  };
  for (const Row& row : rows) {
    if (!row.make) {
      utils::get_logger()->warn("Widget {} Not Available", row.name);
      continue;
    }
    std::shared_ptr<WidgetInterface> widget = row.make(row.name);
    widget->set_popup_context(&popups);
    widget->set_app_service(service);
    layouts.add_widget(widget, row.category);
    widget->set_find_widget([manager = &layouts](const std::type_info& type) { return manager->find_widget(type); });
    if (!row.visible) {
      widget->set_visible(false);
    }
  }
}

} // namespace ostrel::kelvo
