#pragma once
// The base of every editor widget: one ImGui window with its name, last rectangle and switches
// (`IWidgetWindow`), and what a widget needs of the editor (`WidgetInterface`).
//
// Thread rules: user-interface thread only, inside the ImGui frame.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "app/ui/app_service.h"

namespace ostrel::kelvo {

class PopupContext;

struct WindowRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// A window's rectangle in whole pixels; positions left of or above the display (negative) become 0, sizes below
// 0 become 0, since the fields cannot hold them.
WindowRect rect_from(float x, float y, float width, float height);

class IWidgetWindow {
public:
  explicit IWidgetWindow(std::string_view name);
  IWidgetWindow(const IWidgetWindow&) = delete;
  IWidgetWindow& operator=(const IWidgetWindow&) = delete;
  virtual ~IWidgetWindow();

  // The frame step: `input` when active (even hidden); when visible, the window with `run_widgets` inside when
  // active.
  void run();

  const std::string& get_name() const { return name_; }
  void set_visible(bool visible) { visible_ = visible; }
  bool is_visible() const { return visible_; }
  void set_active(bool active) { active_ = active; }
  bool is_active() const { return active_; }
  void set_title_bar(bool title_bar) { title_bar_ = title_bar; }
  void set_locked(bool locked) { locked_ = locked; }

  // Stores the rectangle and places the window there: at once when the window exists in the current frame,
  // and again at its next Begin (so a window not drawn yet takes it too).
  void set_rect(const WindowRect& rect);
  const WindowRect& get_rect() const { return rect_; }
  // Always false: the editor's ImGui has no docking.
  bool is_docked() const { return docked_; }

protected:
  // The widget's body, inside its window.
  virtual void run_widgets() = 0;
  // The per-frame input step; nothing by default.
  virtual void input() {}

private:
  std::string name_;
  WindowRect rect_;
  std::uint32_t dock_id_ = 0;
  bool docked_ = false;
  bool visible_ = true;
  bool active_ = true;
  bool locked_ = false;
  bool title_bar_ = true;
  std::optional<WindowRect> placement_; // applied at the next Begin
};

class WidgetInterface : public IWidgetWindow {
public:
  using FindWidget = std::function<std::weak_ptr<WidgetInterface>(const std::type_info&)>;

  explicit WidgetInterface(std::string_view name) : IWidgetWindow(name) {}
  ~WidgetInterface() override;

  // Unused by the editor; every standard widget answers false.
  virtual bool wants_attention() const { return false; }
  // The widget's own state, written into and read from the workspace's user-interface folder.
  virtual void save(const std::filesystem::path& folder) { (void)folder; }
  virtual void load(const std::filesystem::path& folder) { (void)folder; }
  virtual void present_view_end() {}
  virtual void present_view_begin() {}
  virtual void idle() {}

  // Set by the widget loader after construction, before the first frame.
  void set_popup_context(PopupContext* context) { popup_context_ = context; }
  void set_app_service(std::shared_ptr<IAppService> service) { app_service_ = std::move(service); }
  void set_find_widget(FindWidget find) { find_widget_ = std::move(find); }

  PopupContext* popup_context() const { return popup_context_; }
  const std::shared_ptr<IAppService>& app_service() const { return app_service_; }
  // The registered widget of exactly class T (no base-class match), or empty.
  template <class T> std::shared_ptr<T> find_widget() const {
    if (!find_widget_) {
      return nullptr;
    }
    return std::dynamic_pointer_cast<T>(find_widget_(typeid(T)).lock());
  }

private:
  PopupContext* popup_context_ = nullptr;
  std::shared_ptr<IAppService> app_service_;
  FindWidget find_widget_;
};

} // namespace ostrel::kelvo
