/*
 * Builds the menu set by letting a loader push menus straight into the set's own list, then walks
 * that list to draw the bar or to switch every menu on or off.
 */
#include "app/main_menu_set.h"

#include <imgui.h>

namespace ostrel::kelvo {

void MainMenuSet::enable_menus() {
  for (const auto& menu : menus_) {
    menu->set_enabled(true);
  }
}

void MainMenuSet::disable_menus() {
  for (const auto& menu : menus_) {
    menu->set_enabled(false);
  }
}

void MainMenuSet::draw_menu_bar() {
  if (ImGui::BeginMainMenuBar()) {
    for (const auto& menu : menus_) {
      menu->draw_menu();
    }
    ImGui::EndMainMenuBar();
  }
}

std::unique_ptr<MainMenuSet> make_menu_collection(LayoutManager* layouts, PopupContext* popups,
                                                  std::shared_ptr<IAppService> service,
                                                  std::unique_ptr<IMenuLoader> loader) {
  auto set = std::make_unique<MainMenuSet>(layouts, popups, service);
  if (loader) {
    // The collection writes through a raw pointer into the set's list, so it is usable only while
    // that set lives.
    auto collection = std::make_shared<MenuCollection>(&set->menus_, std::move(service), layouts, popups);
    loader->load(collection);
  }
  return set;
}

} // namespace ostrel::kelvo
