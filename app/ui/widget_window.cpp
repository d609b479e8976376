/*
 * Draws a widget as one ImGui window per frame and keeps its rectangle in step both ways.
 * `set_rect` leaves a pending placement, which the next visible `run` uses up just before `Begin`;
 * inside the window the real position and size are read back through `rect_from`. A hidden widget
 * returns early, so its placement waits until it is shown.
 */
#include "app/ui/widget_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <imgui.h>
#include <imgui_internal.h>

namespace ostrel::kelvo {
namespace {

// Truncated towards zero and held within [0, max]: a window dragged past the left or top edge has a negative
// position, which the unsigned fields cannot hold.
template <class U> U clamp_to(float value) {
  if (!(value > 0.0F)) {
    return 0; // negative, zero or NaN
  }
  const double truncated = std::trunc(static_cast<double>(value));
  // For 64 bits the maximum is not exact in a double and rounds up to 2^64, so `>=` stops such
  // values before a cast that would overflow. A width of 812.9 gives 812.
  constexpr double top = static_cast<double>(std::numeric_limits<U>::max());
  return truncated >= top ? std::numeric_limits<U>::max() : static_cast<U>(truncated);
}

} // namespace

WindowRect rect_from(float x, float y, float width, float height) {
  return WindowRect{clamp_to<std::uint32_t>(x), clamp_to<std::uint32_t>(y), clamp_to<std::uint64_t>(width),
                    clamp_to<std::uint64_t>(height)};
}

IWidgetWindow::IWidgetWindow(std::string_view name) : name_(name) {}

IWidgetWindow::~IWidgetWindow() = default;

void IWidgetWindow::run() {
  every_frame();
  if (active_) {
    input();
  }
  if (!visible_) {
    return;
  }
  ImGuiWindowFlags flags = ImGuiWindowFlags_None;
  if (!active_) {
    flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
  }
  if (locked_) {
    flags |= ImGuiWindowFlags_NoMove;
  }
  if (!title_bar_) {
    flags |= ImGuiWindowFlags_NoTitleBar;
  }
  // Used once, then cleared, so the user can still move or resize the window afterwards.
  if (placement_) {
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(placement_->x), static_cast<float>(placement_->y)));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(placement_->width), static_cast<float>(placement_->height)));
    placement_.reset();
  }
  // A collapsed window makes `Begin` answer false: `rect_` then keeps its last value, but `End` is
  // still due.
  if (ImGui::Begin(name_.c_str(), nullptr, flags)) {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    docked_ = false;
    dock_id_ = 0;
    rect_ = rect_from(pos.x, pos.y, size.x, size.y);
    if (active_) {
      run_widgets();
    }
  }
  ImGui::End();
}

void IWidgetWindow::set_rect(const WindowRect& rect) {
  rect_ = rect;
  placement_ = rect;
  // The window lookup reads the current context, so the null test has to come first.
  if (ImGui::GetCurrentContext() != nullptr && GImGui->WithinFrameScope && ImGui::FindWindowByName(name_.c_str())) {
    ImGui::SetWindowPos(name_.c_str(), ImVec2(static_cast<float>(rect.x), static_cast<float>(rect.y)));
    ImGui::SetWindowSize(name_.c_str(), ImVec2(static_cast<float>(rect.width), static_cast<float>(rect.height)));
  }
}

WidgetInterface::~WidgetInterface() = default;

} // namespace ostrel::kelvo
