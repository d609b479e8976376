/*
 * Supplies the editor's own widget loader and pop-up makers. The loader runs the standard one and
 * then gives three of the resulting widgets the tasks or pop-ups they work with.
 * editor_task_popups builds a new set at each call, so the property inspector gets one of its own.
 */
#include "app/editor_loaders.h"

#include "app/tasks/display_tasks.h"
#include "app/tasks/video_player_tasks.h"
#include "app/ui/layout_manager.h"
#include "app/ui/skybox_popups.h"
#include "app/ui/streamer_popup.h"
#include "app/ui/window_ext_popup.h"
#include "app/widgets/property_inspector.h"
#include "app/widgets/screen_display.h"
#include "app/widgets/std_widget_loader.h"
#include "app/widgets/video_player_widget.h"

namespace ostrel::kelvo {

namespace {

// The standard set, then what only this folder can give: the display's and the video player's tasks live over
// the service.
class EditorWidgetLoader final : public ImWidgetLoader {
public:
  void load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layouts, PopupContext& popups,
                    v_filter::FltLoader& filters) override {
    StdWidgetLoader().load_widgets(app_service, layouts, popups, filters);
    // The lookup can succeed only after the standard loader has run. A widget that is missing or
    // of another type gives null and is skipped, here and for the two below.
    if (auto display = std::dynamic_pointer_cast<ScreenDisplay>(layouts.find_widget(typeid(ScreenDisplay)).lock())) {
      display->set_tasks(make_display_tasks(app_service));
    }
    if (auto inspector = std::dynamic_pointer_cast<PropertyUI>(layouts.find_widget(typeid(PropertyUI)).lock())) {
      inspector->set_output_popups(editor_task_popups());
    }
    if (auto player = std::dynamic_pointer_cast<VideoPlayerUI>(layouts.find_widget(typeid(VideoPlayerUI)).lock())) {
      player->set_tasks(make_video_player_tasks(app_service));
    }
  }
};

} // namespace

std::unique_ptr<ImWidgetLoader> make_widget_loader() { return std::make_unique<EditorWidgetLoader>(); }

TaskPopups editor_task_popups() {
  TaskPopups makers;
  add_creation_popups(makers);
  // Each call makes a new pop-up owned by the caller. A given setup is filled in before it is
  // returned; without one, preset is not called.
  makers.recording = [](std::shared_ptr<engine::PipeComponent> pipe, bool start,
                        const std::optional<RecordingSetup>& setup) -> std::unique_ptr<IPopUp> {
    auto popup = std::make_unique<CreateStreamerPopUp>(std::move(pipe), start);
    if (setup) {
      popup->preset(*setup);
    }
    return popup;
  };
  makers.ext_window = [](std::shared_ptr<engine::PipeComponent> pipe, bool start) -> std::unique_ptr<IPopUp> {
    return std::make_unique<WindowExtPopUp>(std::move(pipe), start);
  };
  return makers;
}

} // namespace ostrel::kelvo
