#pragma once
// The registry of the editor's widgets, each under a category, with the two named layouts. Without docking the
// manager tiles the visible widgets over the main viewport's work area: "Screen Display" in the centre,
// "SceneGraph" and "Workspace Assets" in a left column, "Video Player" below the centre, every other widget in a
// right column. It tiles again whenever a layout is applied, the set of visible widgets changes or the work area
// changes size; in between, the user may move and resize windows freely.
//
// Thread rules: user-interface thread only; widgets are registered there too.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui/widget_window.h"

namespace ostrel::kelvo {

// Where a widget goes when the visible widgets are tiled.
enum class TileRegion { centre, left, right, bottom };

TileRegion tile_region_of(std::string_view window_name);

struct WorkArea {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const WorkArea&) const = default;
};

// The rectangles of the named windows tiled over `area`, in the order given. Regions without a window give their
// room to the centre; the windows of one side region share it evenly, top to bottom (bottom: left to right).
std::vector<std::pair<std::string, WindowRect>> tile_windows(const std::vector<std::string>& names,
                                                             const WorkArea& area);

class LayoutManager {
public:
  struct Entry {
    std::string category;
    std::shared_ptr<WidgetInterface> widget;
  };

  LayoutManager() = default;

  // Appends the widget under `category`; a widget added twice is listed twice.
  void add_widget(std::shared_ptr<WidgetInterface> widget, std::string_view category);
  std::vector<std::shared_ptr<WidgetInterface>> get_widgets() const;
  // The first widget whose window name is exactly `name`, or empty.
  std::shared_ptr<WidgetInterface> get_widget(std::string_view name) const;
  // The widgets whose category is exactly `category` (case matters), in registration order.
  std::vector<std::shared_ptr<WidgetInterface>> get_widgets_of(std::string_view category) const;
  // The first widget of exactly the class `type`, or empty (what the loader binds as a widget's find_widget).
  std::weak_ptr<WidgetInterface> find_widget(const std::type_info& type) const;

  std::vector<std::string> get_layouts() const { return {"Standard Minimal", "Creator"}; }
  std::string get_current_layout() const { return current_layout_; }
  // "Standard Minimal" shows its three widgets and hides all others; "Creator" shows its six and leaves the rest;
  // any other name does nothing. Only visibility changes; the windows are tiled again on the next frame.
  void apply_layout(std::string_view name);

  // Runs every registered widget in registration order, tiling first when needed (inside an ImGui frame).
  void run_widgets();

  // Places the visible widgets over `area` now.
  void arrange(const WorkArea& area);
  // Presentation mode places the "Screen Display" itself: tiling pauses while it is off.
  void set_tiling(bool on) { tiling_ = on; }

private:
  std::vector<std::string> visible_names() const;

  std::vector<Entry> widgets_;
  std::string current_layout_ = "Standard Minimal";
  bool tiling_ = true;
  bool tiled_ = false;
  WorkArea tiled_area_;
  std::vector<std::string> tiled_names_;
};

} // namespace ostrel::kelvo
