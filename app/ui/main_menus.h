#pragma once
// The seven menus of the editor's main menu bar, their loader, and the About box. Items act through the
// application service's tasks, the layout manager or the pop-up queue. Items the editor cannot act on yet are
// shown disabled, with a tooltip saying so.
//
// Thread rules: user-interface thread only, inside the ImGui frame.

#include <memory>
#include <string>
#include <vector>

#include "app/ui/menu_interface.h"
#include "app/ui/popup.h"

namespace ostrel::kelvo {

class WidgetInterface;

// A menu of the bar: opens under its name (whether or not enabled) and draws its items.
class MainMenu : public MenuInterface {
public:
  using MenuInterface::MenuInterface;
  void draw_menu() final;

protected:
  virtual void draw_items() = 0;
  IAppService& service() const { return *context().app_service; }
};

class FileMenu final : public MainMenu {
public:
  explicit FileMenu(MenuContext context) : MainMenu("File", std::move(context)) {}

protected:
  void draw_items() override;
};

class ViewMenu final : public MainMenu {
public:
  explicit ViewMenu(MenuContext context) : MainMenu("View", std::move(context)) {}

protected:
  void draw_items() override;
};

class CreateMenu final : public MainMenu {
public:
  explicit CreateMenu(MenuContext context) : MainMenu("Create", std::move(context)) {}

protected:
  void draw_items() override;
};

class PresentationMenu final : public MainMenu {
public:
  explicit PresentationMenu(MenuContext context) : MainMenu("Presentation & Recording", std::move(context)) {}

  bool is_present_view() const { return present_view_; }
  // Remembers the visible widgets and hides all but "Camera Move Widget" and "Screen Display".
  void start_present_view();
  // Shows the remembered widgets that still exist, only while enabled.
  void end_present_view();

protected:
  void draw_items() override;

private:
  bool present_view_ = false;
  std::vector<std::weak_ptr<WidgetInterface>> remembered_;
};

class WidgetsMenu final : public MainMenu {
public:
  explicit WidgetsMenu(MenuContext context) : MainMenu("Widgets", std::move(context)) {}

protected:
  void draw_items() override;
};

class SettingsMenu final : public MainMenu {
public:
  explicit SettingsMenu(MenuContext context) : MainMenu("Settings", std::move(context)) {}

protected:
  void draw_items() override;
};

class HelpMenu final : public MainMenu {
public:
  explicit HelpMenu(MenuContext context) : MainMenu("Help", std::move(context)) {}

protected:
  void draw_items() override;
};

class MenuLoader final : public IMenuLoader {
public:
  // File, View, Create, Presentation & Recording, Widgets, Settings, Help.
  void load(const std::shared_ptr<IMenuCollections>& collection) override;
};

std::unique_ptr<IMenuLoader> make_menu_loader();

struct AboutInfo {
  std::string title = "About Kelvo Editor";
  std::string product = "Kelvo Editor Professional";
  std::string version;
  std::string notice = "Made by the Kelvo Editor team for live presenters.";
};

// The build's About text.
AboutInfo about_info();

class AboutPopUp final : public IPopUp {
public:
  AboutPopUp();

protected:
  void exec_code() override;
};

} // namespace ostrel::kelvo
