#pragma once
// The editor's main menus: made by the menu loader through a `MenuCollection`, drawn as the main menu bar in
// registration order, and enabled or disabled with the presentation layout.
//
// Thread rules: user-interface thread only.

#include <memory>
#include <vector>

#include "app/ui/menu_interface.h"

namespace ostrel::kelvo {

// What the menu loader registers its menus through, while it runs.
class MenuCollection final : public IMenuCollections {
public:
  MenuCollection(std::vector<std::shared_ptr<MenuInterface>>* menus, std::shared_ptr<IAppService> service,
                 LayoutManager* layouts, PopupContext* popups)
      : menus_(menus), service_(std::move(service)), layouts_(layouts), popups_(popups) {}

  MenuContext get_context() override { return {service_, layouts_, popups_}; }
  void add_menu(const std::shared_ptr<MenuInterface>& menu) override { menus_->push_back(menu); }

private:
  std::vector<std::shared_ptr<MenuInterface>>* menus_;
  std::shared_ptr<IAppService> service_;
  LayoutManager* layouts_;
  PopupContext* popups_;
};

class MainMenuSet {
public:
  MainMenuSet(LayoutManager* layouts, PopupContext* popups, std::shared_ptr<IAppService> service)
      : layouts_(layouts), popups_(popups), service_(std::move(service)) {}
  MainMenuSet(const MainMenuSet&) = delete;
  MainMenuSet& operator=(const MainMenuSet&) = delete;

  void enable_menus();
  void disable_menus();
  // The main menu bar with every menu, in registration order.
  void draw_menu_bar();
  const std::vector<std::shared_ptr<MenuInterface>>& menus() const { return menus_; }

private:
  friend std::unique_ptr<MainMenuSet> make_menu_collection(LayoutManager*, PopupContext*, std::shared_ptr<IAppService>,
                                                           std::unique_ptr<IMenuLoader>);

  LayoutManager* layouts_;
  PopupContext* popups_;
  std::shared_ptr<IAppService> service_;
  std::vector<std::shared_ptr<MenuInterface>> menus_;
};

// The menu set with the menus `loader` makes; the loader is gone when this returns.
std::unique_ptr<MainMenuSet> make_menu_collection(LayoutManager* layouts, PopupContext* popups,
                                                  std::shared_ptr<IAppService> service,
                                                  std::unique_ptr<IMenuLoader> loader);

} // namespace ostrel::kelvo
