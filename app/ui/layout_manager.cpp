/*
 * Keeps the registered widgets in one ordered list and derives lookups, visibility presets and a
 * tiled arrangement from it. Each frame run_widgets compares the work area and the visible names
 * with those saved by the last arrange, which sends the names through tile_windows and hands the
 * rectangles back by position. apply_layout switches visibility and clears tiled_, leaving the
 * placing to the next run_widgets that tiles. Registration order decides which duplicate a lookup
 * finds, the order within a region and the run order.
 */
#include "app/ui/layout_manager.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <imgui.h>

#include "base/logger.h"

namespace ostrel::kelvo {
namespace {

// Fractions of the work area: the side shares apply to its width, the bottom share to its height.
// The centre gets what they leave, so left and right together must stay below 1.
constexpr float left_share = 0.22F;
constexpr float right_share = 0.24F;
constexpr float bottom_share = 0.30F;

// Matched letter for letter against get_name(); a name with no registered widget is skipped when
// the layout is applied.
constexpr std::array standard_minimal{"Camera Move Widget", "Screen Display", "Video Player"};
constexpr std::array creator{"Camera Move Widget", "Screen Display",   "Video Player",
                             "SceneGraph",         "Workspace Assets", "Object Properties"};

// Splits [start, start + length) into `count` even parts, giving the rounding to the last one.
std::vector<std::pair<float, float>> split(float start, float length, std::size_t count) {
  std::vector<std::pair<float, float>> parts;
  float at = start;
  for (std::size_t i = 0; i < count; ++i) {
    // Each end is computed from start instead of by adding rounded lengths, so rounding does not
    // pile up: 100 split in 3 from 0 ends at 33, 66 and 100, giving 33, 33 and 34. With a count of
    // 0 the loop never gets here, so nothing is divided by zero.
    const float end = i + 1 == count ? start + length : std::floor(start + length * static_cast<float>(i + 1) / count);
    parts.emplace_back(at, end - at);
    at = end;
  }
  return parts;
}

} // namespace

TileRegion tile_region_of(std::string_view window_name) {
  if (window_name == "Screen Display") {
    return TileRegion::centre;
  }
  if (window_name == "SceneGraph" || window_name == "Workspace Assets") {
    return TileRegion::left;
  }
  if (window_name == "Video Player") {
    return TileRegion::bottom;
  }
  return TileRegion::right;
}

std::vector<std::pair<std::string, WindowRect>> tile_windows(const std::vector<std::string>& names,
                                                             const WorkArea& area) {
  std::vector<std::size_t> left, right, bottom, centre;
  for (std::size_t i = 0; i < names.size(); ++i) {
    switch (tile_region_of(names[i])) {
    case TileRegion::left:
      left.push_back(i);
      break;
    case TileRegion::right:
      right.push_back(i);
      break;
    case TileRegion::bottom:
      bottom.push_back(i);
      break;
    case TileRegion::centre:
      centre.push_back(i);
      break;
    }
  }
  // An empty region takes no room. With all regions filled, a 1920 by 1080 area gives left 422,
  // right 460 and middle 1038 wide, bottom 324 and centre 756 high.
  const float left_w = left.empty() ? 0.0F : std::floor(area.width * left_share);
  const float right_w = right.empty() ? 0.0F : std::floor(area.width * right_share);
  const float middle_x = area.x + left_w;
  const float middle_w = area.width - left_w - right_w;
  const float bottom_h = bottom.empty() ? 0.0F : std::floor(area.height * bottom_share);
  const float centre_h = area.height - bottom_h;

  // Sized up front because put writes by input position, while the regions are filled one after
  // another.
  std::vector<std::pair<std::string, WindowRect>> placed(names.size());
  auto put = [&](std::size_t i, float x, float y, float w, float h) { placed[i] = {names[i], rect_from(x, y, w, h)}; };
  auto column = [&](const std::vector<std::size_t>& members, float x, float w) {
    const auto parts = split(area.y, area.height, members.size());
    for (std::size_t k = 0; k < members.size(); ++k) {
      put(members[k], x, parts[k].first, w, parts[k].second);
    }
  };
  column(left, area.x, left_w);
  column(right, middle_x + middle_w, right_w);
  const auto row = split(middle_x, middle_w, bottom.size());
  for (std::size_t k = 0; k < bottom.size(); ++k) {
    put(bottom[k], row[k].first, area.y + centre_h, row[k].second, bottom_h);
  }
  // A second centre window (a widget registered twice) shares the same room.
  for (std::size_t i : centre) {
    put(i, middle_x, area.y, middle_w, centre_h);
  }
  return placed;
}

void LayoutManager::add_widget(std::shared_ptr<WidgetInterface> widget, std::string_view category) {
  widgets_.push_back(Entry{std::string(category), std::move(widget)});
}

std::vector<std::shared_ptr<WidgetInterface>> LayoutManager::get_widgets() const {
  std::vector<std::shared_ptr<WidgetInterface>> all;
  all.reserve(widgets_.size());
  for (const auto& entry : widgets_) {
    all.push_back(entry.widget);
  }
  return all;
}

std::shared_ptr<WidgetInterface> LayoutManager::get_widget(std::string_view name) const {
  for (const auto& entry : widgets_) {
    if (entry.widget && entry.widget->get_name() == name) {
      return entry.widget;
    }
  }
  return nullptr;
}

std::vector<std::shared_ptr<WidgetInterface>> LayoutManager::get_widgets_of(std::string_view category) const {
  std::vector<std::shared_ptr<WidgetInterface>> found;
  for (const auto& entry : widgets_) {
    if (entry.category == category) {
      found.push_back(entry.widget);
    }
  }
  return found;
}

std::weak_ptr<WidgetInterface> LayoutManager::find_widget(const std::type_info& type) const {
  for (const auto& entry : widgets_) {
    // typeid on the dereferenced pointer gives the object's run-time class, so a widget of a class
    // derived from type does not match.
    if (entry.widget && typeid(*entry.widget) == type) {
      return entry.widget;
    }
  }
  return {};
}

void LayoutManager::apply_layout(std::string_view name) {
  auto show = [this](const auto& names) {
    for (const char* shown : names) {
      if (auto widget = get_widget(shown)) {
        widget->set_visible(true);
      }
    }
  };
  if (name == "Standard Minimal") {
    current_layout_ = name;
    for (const auto& entry : widgets_) {
      entry.widget->set_visible(false);
    }
    show(standard_minimal);
  } else if (name == "Creator") {
    current_layout_ = name;
    show(creator);
  } else {
    return;
  }
  // Forces a new tiling even when the visible set stays the same, which puts windows moved by hand
  // back in place.
  tiled_ = false;
  utils::get_logger()->info("Applying Layout {}", name);
}

std::vector<std::string> LayoutManager::visible_names() const {
  std::vector<std::string> names;
  for (const auto& entry : widgets_) {
    if (entry.widget->is_visible()) {
      names.push_back(entry.widget->get_name());
    }
  }
  return names;
}

void LayoutManager::arrange(const WorkArea& area) {
  auto names = visible_names();
  const auto placed = tile_windows(names, area);
  std::size_t k = 0;
  // This pass must meet the visible widgets in the same order as visible_names did, since k pairs
  // them with placed.
  for (const auto& entry : widgets_) {
    if (entry.widget->is_visible()) {
      entry.widget->set_rect(placed[k++].second);
    }
  }
  tiled_ = true;
  tiled_area_ = area;
  tiled_names_ = std::move(names);
}

void LayoutManager::run_widgets() {
  if (tiling_ && ImGui::GetCurrentContext() != nullptr) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const WorkArea area{viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y};
    // Names are compared as an ordered list and the area by position as well as size. While both
    // match the saved values, windows moved by hand are left alone.
    if (!tiled_ || area != tiled_area_ || visible_names() != tiled_names_) {
      arrange(area);
    }
  }
  for (const auto& entry : widgets_) {
    entry.widget->run();
  }
}

} // namespace ostrel::kelvo
