/*
 * Draws the menus afresh each frame and turns clicks into calls on the service, the layout manager
 * or the pop-up queue. draw_menu opens a menu and calls the subclass's draw_items only while it is
 * open. Ticks for widgets, aspect ratio, layout and audio are read from their owners just before
 * drawing, so a change made elsewhere shows up by itself. The present view is different: its flag
 * and the widgets to restore live in the menu object.
 */
#include "app/ui/main_menus.h"

#include <imgui.h>

#include "app/ui/aspect_ratio_view.h"
#include "app/ui/layout_manager.h"
#include "app/ui/ui_constants.h"
#include "app/workspace/model/app_backend.h"

#ifndef KELVO_VERSION
#define KELVO_VERSION "0.0"
#endif

namespace ostrel::kelvo {
namespace {

// An item the editor cannot act on yet: shown, never clickable, with the reason on hover.
void unavailable_item(const char* label, const char* why) {
  ImGui::MenuItem(label, nullptr, false, false);
  // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip would
  // then never show.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", why);
  }
}

// A check item bound to a value that is never ticked at rest.
bool untick_item(const char* label) {
  // The flag starts false on each call and ImGui's toggle of it is thrown away, so the item acts
  // as a plain button; the result is true in the frame of the click.
  bool ticked = false;
  return ImGui::MenuItem(label, nullptr, &ticked);
}

void separated() {
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
}

struct WidgetGroup {
  const char* item;
  std::vector<const char*> names;
  // Shown disabled when none of its widgets exists, since the editor has none of them yet.
  const char* missing_reason = nullptr;
};

// One check item for the group, bound to the visibility of its first registered widget; a click sets them all.
void widget_group_item(LayoutManager& layouts, const WidgetGroup& group) {
  std::vector<std::shared_ptr<WidgetInterface>> registered;
  for (const char* name : group.names) {
    if (auto widget = layouts.get_widget(name)) {
      registered.push_back(std::move(widget));
    }
  }
  if (registered.empty()) {
    if (group.missing_reason != nullptr) {
      unavailable_item(group.item, group.missing_reason);
    }
    // Without a reason the item is left out altogether, as with Video or Skybox when no such
    // widget is registered.
    return;
  }
  // ImGui flips visible before MenuItem returns true, so all the widgets take the opposite of the
  // first one's state: with the first shown and the second hidden, one click hides both.
  bool visible = registered.front()->is_visible();
  if (ImGui::MenuItem(group.item, nullptr, &visible)) {
    for (const auto& widget : registered) {
      widget->set_visible(visible);
    }
  }
}

constexpr const char* no_data_widgets = "Not available yet: the editor has no data widgets.";

} // namespace

// ImGui wants EndMenu only after a BeginMenu that returned true, so the pair is kept here and
// draw_items must close just the submenus it opens itself.
void MainMenu::draw_menu() {
  if (ImGui::BeginMenu(get_name().c_str())) {
    draw_items();
    ImGui::EndMenu();
  }
}

// [SECTION] File

void FileMenu::draw_items() {
  if (ImGui::MenuItem("Open")) {
    service().workspace_tasks().open_load_workspace_popup();
  }
  // While the menu is disabled these items are left out rather than greyed; Open and Close stay
  // reachable.
  if (is_enabled()) {
    if (ImGui::MenuItem("Save")) {
      service().workspace_tasks().open_save_workspace_popup();
    }
    if (ImGui::MenuItem("Import SubGroup")) {
      service().workspace_tasks().open_import_subgroup_popup();
    }
    if (ImGui::MenuItem("Export SubGroup")) {
      service().workspace_tasks().open_export_subgroup_popup();
    }
    if (ImGui::MenuItem("Import 3D model (*.obj)")) {
      service().action_tasks().creation().open_import_3d_popup();
    }
  }
  if (ImGui::MenuItem("Close")) {
    service().get_backend().close_button_triggered();
  }
}

// [SECTION] View

void ViewMenu::draw_items() {
  LayoutManager& layouts = *context().layout_manager;
  const auto screens = layouts.get_widgets_of("Screen");
  if (ImGui::BeginMenu("Screens", !screens.empty())) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
      const auto& widget = screens[i];
      bool visible = widget->is_visible();
      if (ImGui::MenuItem(widget->get_name().c_str(), nullptr, &visible)) {
        widget->set_visible(visible);
      }
      // Only a widget that keeps an aspect ratio offers the switch.
      if (auto* view = dynamic_cast<IAspectRatioView*>(widget.get())) {
        // ImGui derives an item's id from its label, so two screens with the same label would
        // clash. The part after ## counts for the id but is not shown: the second screen gets
        // "Maintain Aspect Ratio##1" and looks the same.
        const std::string label = i == 0 ? "Maintain Aspect Ratio" : "Maintain Aspect Ratio##" + std::to_string(i);
        bool keep = view->get_maintain_aspect_ratio();
        if (ImGui::MenuItem(label.c_str(), nullptr, &keep)) {
          view->set_maintain_aspect_ratio(keep);
        }
      }
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Layout")) {
    const std::string current = layouts.get_current_layout();
    for (const std::string& name : layouts.get_layouts()) {
      // Choosing the layout already ticked still applies it, which shows its widgets again and has
      // the windows tiled anew.
      if (ImGui::MenuItem(name.c_str(), nullptr, name == current)) {
        layouts.apply_layout(name);
      }
    }
    ImGui::EndMenu();
  }
}

// [SECTION] Create

void CreateMenu::draw_items() {
  ui::ICreation& creation = service().action_tasks().creation();
  if (ImGui::BeginMenu("Primitives")) {
    if (untick_item("cube")) {
      creation.add_cube();
    }
    if (untick_item("Sphere")) {
      creation.add_sphere();
    }
    if (untick_item("Plane")) {
      creation.add_plane();
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Lights")) {
    if (untick_item("Direction Light")) {
      creation.add_direction_light();
    }
    if (untick_item("Spot Light")) {
      creation.add_spot_light();
    }
    unavailable_item("Point Light", "Not available yet: the editor cannot create point lights.");
    ImGui::EndMenu();
  }
  if (ImGui::MenuItem("Create Game Obj")) {
    creation.add_game_object();
  }
  unavailable_item("Camera", "Not available yet: the editor cannot create cameras.");
  unavailable_item("Screen", "Not available yet: the editor cannot create screens.");
  if (ImGui::MenuItem("Create SkyBox")) {
    creation.open_skybox_popup();
  }
}

// [SECTION] Presentation & Recording

void PresentationMenu::draw_items() {
  if (!is_enabled()) {
    return;
  }
  ui::IPresentation& presentation = service().action_tasks().presentation();
  // MenuItem has already flipped present_view_ when it returns true, so the new value picks the
  // call. start_present_view and end_present_view do not touch the flag, so calling them directly
  // leaves the tick as it was.
  if (ImGui::MenuItem("Present View", nullptr, &present_view_)) {
    if (present_view_) {
      start_present_view();
    } else {
      end_present_view();
    }
  }
  separated();
  // The full-screen test comes first so that the item is not even drawn in that mode. The key
  // named in the label is only text; MenuItem does not react to it.
  if (!service().is_full_screen() && ImGui::MenuItem("FullScreen  Alt + F")) {
    service().set_presentation_mode(true);
  }
  separated();
  if (ImGui::MenuItem("Present to Window")) {
    presentation.start_present_to_window();
  }
  if (ImGui::MenuItem("Stop Presentation")) {
    presentation.stop_present_to_window();
  }
  separated();
  constexpr const char* no_virtual_cam = "Not available yet: the virtual camera is not driven from the editor.";
  // One is_active() answer picks both the camera label and the recording item, so Start and Stop
  // Recording are never offered together.
  if (presentation.is_active()) {
    unavailable_item("Stop Kelvo Virtual Cam", no_virtual_cam);
    if (ImGui::MenuItem("Stop Recording")) {
      presentation.stop_recording();
    }
  } else {
    unavailable_item("Start Kelvo Virtual Cam", no_virtual_cam);
    if (ImGui::MenuItem("Start Recording")) {
      presentation.start_recording();
    }
  }
}

void PresentationMenu::start_present_view() {
  remembered_.clear();
  for (const auto& widget : context().layout_manager->get_widgets()) {
    // Visibility has to be recorded before the hiding below, or the widgets hidden here would not
    // be remembered.
    if (widget->is_visible()) {
      remembered_.push_back(widget);
    }
    const std::string& name = widget->get_name();
    if (name == "Camera Move Widget") {
      widget->present_view_begin();
    } else if (name != "Screen Display") {
      widget->set_visible(false);
    }
  }
}

void PresentationMenu::end_present_view() {
  if (!is_enabled()) {
    return;
  }
  // This only turns widgets on: one opened during the present view stays open.
  for (const auto& entry : remembered_) {
    if (auto widget = entry.lock()) {
      widget->set_visible(true);
      if (widget->get_name() == "Camera Move Widget") {
        widget->present_view_end();
      }
    }
  }
}

// [SECTION] Widgets

void WidgetsMenu::draw_items() {
  LayoutManager& layouts = *context().layout_manager;
  if (ImGui::BeginMenu("Camera")) {
    widget_group_item(layouts, {"Move Camera", {"Camera Move Widget"}});
    widget_group_item(
        layouts,
        {"Move Camera 2", {"Camera Move Widget2"}, "Not available yet: the editor has no second camera-move widget."});
    ImGui::EndMenu();
  }
  widget_group_item(layouts, {"Video", {"Video Player"}});
  widget_group_item(layouts, {"Skybox", {"Skybox"}});
  if (ImGui::BeginMenu("Data Widgets")) {
    // The item becomes usable once either widget is registered; its tick follows "BarGraph Create"
    // if that one exists, otherwise "BarGraph Properties".
    widget_group_item(layouts, {"BarGraph", {"BarGraph Create", "BarGraph Properties"}, no_data_widgets});
    widget_group_item(layouts, {"InfoCard", {"InfoCard Create", "InfoCard Properties"}, no_data_widgets});
    ImGui::EndMenu();
  }
  unavailable_item("Download Workspace", "Not available yet: workspaces cannot be downloaded.");
  if (ImGui::BeginMenu("Debug")) {
    widget_group_item(layouts, {"FPS Meter", {"FPS Meter"}});
    ImGui::EndMenu();
  }
}

// [SECTION] Settings and Help

void SettingsMenu::draw_items() {
  ui::ISettings& settings = service().action_tasks().settings();
  bool on = settings.get_audio_callback();
  if (ImGui::MenuItem("Enable Audio Callback", nullptr, &on)) {
    settings.set_audio_callback(on);
  }
  if (ImGui::MenuItem("Configurations")) {
    settings.open_configurations();
  }
}

void HelpMenu::draw_items() {
  if (ImGui::MenuItem("About")) {
    context().popup_context->push(std::make_unique<AboutPopUp>());
  }
}

AboutInfo about_info() {
  AboutInfo info;
  // Only the version depends on the build; the other texts are the defaults in AboutInfo.
  info.version = KELVO_VERSION;
  return info;
}

AboutPopUp::AboutPopUp() : IPopUp(about_info().title, true) {}

void AboutPopUp::exec_code() {
  const AboutInfo info = about_info();
  ImGui::TextUnformatted(info.product.c_str());
  ImGui::Text("Version  %s", info.version.c_str());
  ImGui::TextUnformatted(info.notice.c_str());
  if (ImGui::Button("OK", ui::button_size_40)) {
    close();
  }
}

// [SECTION] loader

void MenuLoader::load(const std::shared_ptr<IMenuCollections>& collection) {
  auto file = std::make_shared<FileMenu>(collection->get_context());
  auto view = std::make_shared<ViewMenu>(collection->get_context());
  auto create = std::make_shared<CreateMenu>(collection->get_context());
  auto presentation = std::make_shared<PresentationMenu>(collection->get_context());
  auto help = std::make_shared<HelpMenu>(collection->get_context());
  auto widgets = std::make_shared<WidgetsMenu>(collection->get_context());
  auto settings = std::make_shared<SettingsMenu>(collection->get_context());
  // This list sets the order of the add_menu calls, whatever the order of construction above, so a
  // new menu must be placed here as well as created.
  for (const std::shared_ptr<MenuInterface>& menu :
       std::vector<std::shared_ptr<MenuInterface>>{file, view, create, presentation, widgets, settings, help}) {
    collection->add_menu(menu);
  }
}

std::unique_ptr<IMenuLoader> make_menu_loader() { return std::make_unique<MenuLoader>(); }

} // namespace ostrel::kelvo
