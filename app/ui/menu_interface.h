#pragma once
// The editor's main menus: each `MenuInterface` draws one menu of the main menu bar; the menu loader makes them
// and registers them through `IMenuCollections`, and the user-interface base draws them in registration order
// and enables or disables them with the presentation layout.
//
// Thread rules: user-interface thread only, inside the ImGui frame.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/ui/app_service.h"

namespace ostrel::kelvo {

class LayoutManager;
class PopupContext;

// What a menu acts on.
struct MenuContext {
  std::shared_ptr<IAppService> app_service;
  LayoutManager* layout_manager = nullptr;
  PopupContext* popup_context = nullptr;
};

class MenuInterface {
public:
  MenuInterface(std::string name, MenuContext context) : name_(std::move(name)), context_(std::move(context)) {}
  MenuInterface(const MenuInterface&) = delete;
  MenuInterface& operator=(const MenuInterface&) = delete;
  virtual ~MenuInterface() = default;

  const std::string& get_name() const { return name_; }
  bool is_enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }
  // Opens the ImGui menu under the menu's name and draws its items, while enabled.
  virtual void draw_menu() = 0;

protected:
  const MenuContext& context() const { return context_; }

private:
  std::string name_;
  MenuContext context_;
  bool enabled_ = true;
};

// Where the menu loader registers the main menus.
class IMenuCollections {
public:
  virtual ~IMenuCollections() = default;
  virtual MenuContext get_context() = 0;
  // Appended after the menus registered before it.
  virtual void add_menu(const std::shared_ptr<MenuInterface>& menu) = 0;
};

// Makes the editor's main menus and registers each, in menu-bar order.
class IMenuLoader {
public:
  virtual ~IMenuLoader() = default;
  virtual void load(const std::shared_ptr<IMenuCollections>& collection) = 0;
};

} // namespace ostrel::kelvo
