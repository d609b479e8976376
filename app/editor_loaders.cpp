#include "app/editor_loaders.h"

#include "app/display_tasks.h"
#include "app/ui/layout_manager.h"
#include "app/widgets/screen_display.h"
#include "app/widgets/std_widget_loader.h"

namespace ostrel::kelvo {

namespace {

// The standard set, then what only this folder can give: the display's tasks live over the service.
class EditorWidgetLoader final : public ImWidgetLoader {
public:
  void load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layouts, PopupContext& popups,
                    v_filter::FltLoader& filters) override {
    StdWidgetLoader().load_widgets(app_service, layouts, popups, filters);
    if (auto display = std::dynamic_pointer_cast<ScreenDisplay>(layouts.find_widget(typeid(ScreenDisplay)).lock())) {
      display->set_tasks(make_display_tasks(app_service));
    }
  }
};

} // namespace

std::unique_ptr<ImWidgetLoader> make_widget_loader() { return std::make_unique<EditorWidgetLoader>(); }

} // namespace ostrel::kelvo
