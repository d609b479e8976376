#include "app/editor_loaders.h"

#include <string_view>

#include "app/display_tasks.h"
#include "app/ui/layout_manager.h"
#include "app/widgets/fps_meter.h"
#include "app/widgets/screen_display.h"

namespace ostrel::kelvo {

namespace {

class EditorWidgetLoader final : public ImWidgetLoader {
public:
  void load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layouts, PopupContext& popups,
                    v_filter::FltLoader&) override {
    auto display = make<ScreenDisplay>("Screen Display", "", app_service, layouts, popups);
    display->set_tasks(make_display_tasks(app_service));
    make<FPSMeter>("FPS Meter", "Debug", app_service, layouts, popups)->set_visible(false);
  }

private:
  template <class Widget>
  static std::shared_ptr<Widget> make(std::string_view name, std::string_view category,
                                      const std::shared_ptr<IAppService>& app_service, LayoutManager& layouts,
                                      PopupContext& popups) {
    auto widget = std::make_shared<Widget>(name);
    widget->set_popup_context(&popups);
    widget->set_app_service(app_service);
    layouts.add_widget(widget, category);
    widget->set_find_widget([&layouts](const std::type_info& type) { return layouts.find_widget(type); });
    return widget;
  }
};

class EmptyMenuLoader final : public IMenuLoader {
public:
  void load(const std::shared_ptr<IMenuCollections>&) override {}
};

} // namespace

std::unique_ptr<ImWidgetLoader> make_widget_loader() { return std::make_unique<EditorWidgetLoader>(); }

std::unique_ptr<IMenuLoader> make_menu_loader() { return std::make_unique<EmptyMenuLoader>(); }

} // namespace ostrel::kelvo
