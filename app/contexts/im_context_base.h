#pragma once
// The user-interface base: what the editor's user interface is made of (the filter plug-ins, the widget
// windows and their layouts, the pop-up queue, the main menus) and the per-frame draw over them. It loads the
// theme, the font, the plug-ins and the widgets when made, registers the plug-ins' filter serializers with the
// workspace, and switches presentation mode and the presentation layout.
//
// Thread rules: main thread only; `draw` inside the ImGui frame. The ImGui context must be current while it is
// made, drawn and destroyed.

#include <map>
#include <memory>
#include <string>

#include "app/plugin_host/flt_loader.h"
#include "app/main_menu_set.h"
#include "app/ui/app_service.h"
#include "app/ui/frame_guard.h"
#include "app/ui/layout_manager.h"
#include "app/ui/popup.h"
#include "app/ui/ui_base.h"
#include "app/ui/widget_loader.h"

namespace ostrel::kelvo {

// The program folder joined with "plugins/v_filters"; logs "Plugins Path {}".
std::string plugin_path(const std::string& program_folder);

class ImContextBase final : public IContextBase {
public:
  // `program_folder` holds "fonts/JBMR.ttf" and "plugins/v_filters". A plug-in that fails to load is logged
  // and skipped; the user interface loads without it.
  ImContextBase(std::shared_ptr<IAppService> app_service, std::unique_ptr<ImWidgetLoader> widget_loader,
                std::unique_ptr<IMenuLoader> menu_loader, const std::string& program_folder);
  // Stops the players and takes the plug-ins' filters off their sources, clears the filter serializers, then
  // destroys the widgets, menus, pop-ups and layouts before the plug-ins are unloaded.
  ~ImContextBase() override;
  ImContextBase(const ImContextBase&) = delete;
  ImContextBase& operator=(const ImContextBase&) = delete;

  // The frame's user interface: Alt+F and Escape, the widget windows, the menu bar (none in presentation mode)
  // and the pop-up step, last.
  void draw();

  void enter_presentation_mode() override;
  void leave_presentation_mode() override;
  void enter_presentation_layout() override;
  void leave_presentation_layout() override;

  PopupContext& popup_context() override { return popups_; }
  LayoutManager& layout_manager() override { return layouts_; }
  const TaskPopups& task_popups() override { return task_popups_; }
  MainMenuSet& menu_set() { return *menus_; }
  v_filter::FltLoader& filter_loader() { return filters_; }
  bool is_presentation() const { return presentation_; }
  bool is_fitting_screen_display() const { return fit_screen_display_; }
  const FrameGuard& frame_guard() const { return guard_; }

private:
  void load_ui(const std::string& program_folder);
  void register_filter_serializers();
  void fit_screen_display();

  // Destroyed in the reverse order: the widget loader first, the application service last.
  std::shared_ptr<IAppService> app_service_;
  v_filter::FltLoader filters_;
  LayoutManager layouts_;
  PopupContext popups_;
  std::unique_ptr<MainMenuSet> menus_;
  bool presentation_ = false;
  bool fit_screen_display_ = false;
  std::map<WidgetInterface*, bool> remembered_visibility_;
  std::unique_ptr<ImWidgetLoader> widget_loader_;
  TaskPopups task_popups_;
  FrameGuard guard_{popups_};
};

} // namespace ostrel::kelvo
