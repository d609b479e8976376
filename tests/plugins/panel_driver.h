#pragma once
// Draws a plug-in's settings panel in a headless ImGui frame and works it with
// the mouse, as a user would: widgets are found by hovering over the panel
// until the item of the wanted label is under the pointer.

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "plugins/framework/plugin_contract.h"

namespace ostrel::v_filter::testing {

class PanelDriver {
public:
  PanelDriver(FltPlugin& plugin, ImageFilter& filter) : ui_(plugin.create_exec_ui()), filter_(&filter) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(600, 700);
    io.DeltaTime = 1.0F / 60.0F;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGuiMemAllocFunc alloc = nullptr;
    ImGuiMemFreeFunc free = nullptr;
    void* user = nullptr;
    ImGui::GetAllocatorFunctions(&alloc, &free, &user);
    plugin.set_imgui_allocators(alloc, free, user);
    plugin.set_imgui_context(context_);
  }
  ~PanelDriver() { ImGui::DestroyContext(context_); }
  PanelDriver(const PanelDriver&) = delete;
  PanelDriver& operator=(const PanelDriver&) = delete;

  // One frame of the panel in a window filling the display.
  void frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ui_->exec(filter_);
    for (auto& [label, component, id] : wanted_) {
      id = item_id(label, component);
    }
    ImGui::End();
    ImGui::Render();
    if (!popup_.empty()) {
      if (ImGuiWindow* window = ImGui::FindWindowByName(popup_.c_str())) {
        popup_id_ = window->GetID(popup_label_.c_str());
      }
    }
  }

  // A point over the widget `label` (for a multi-value widget, over value
  // `component`), found by sweeping the pointer down the panel.
  ImVec2 find(const std::string& label, int component = -1) {
    wanted_ = {{label, component, 0}};
    frame();
    const ImGuiID id = std::get<2>(wanted_[0]);
    wanted_.clear();
    return sweep(id, label);
  }

  ImVec2 sweep(ImGuiID id, const std::string& label) {
    ImGuiIO& io = ImGui::GetIO();
    for (float y = 2; y < io.DisplaySize.y; y += 3) {
      for (float x = 10; x < io.DisplaySize.x; x += 40) {
        io.MousePos = ImVec2(x, y);
        frame();
        if (GImGui->HoveredId == id) {
          return io.MousePos;
        }
      }
    }
    throw std::runtime_error("no widget " + label + " on the panel");
  }

  // A point over the item `label` of the pop-up window `window` (an open
  // combo's list is "##Combo_00").
  ImVec2 find_in_popup(const std::string& window, const std::string& label) {
    popup_ = window;
    popup_label_ = label;
    popup_id_ = 0;
    frame();
    const ImGuiID id = popup_id_;
    popup_.clear();
    return sweep(id, label);
  }

  // The right-most point of the widget on the line through `at`.
  ImVec2 right_end(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    const ImGuiID id = GImGui->HoveredId;
    ImVec2 last = at;
    for (float x = at.x; x < io.DisplaySize.x; x += 1) {
      io.MousePos = ImVec2(x, at.y);
      frame();
      if (GImGui->HoveredId != id) {
        break;
      }
      last = io.MousePos;
    }
    return last;
  }

  void click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }

  // Presses at `at`, moves by `dx` a few pixels a frame, and lets go.
  void drag(ImVec2 at, float dx) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    const float step = dx > 0 ? 2.0F : -2.0F;
    for (float moved = 0; std::abs(moved) < std::abs(dx); moved += step) {
      io.MousePos.x += step;
      frame();
    }
    io.MouseDown[0] = false;
    frame();
  }

private:
  // The id ImGui gives the widget `label`, or its value `component`.
  static ImGuiID item_id(const std::string& label, int component) {
    if (component < 0) {
      return ImGui::GetID(label.c_str());
    }
    ImGui::PushID(label.c_str());
    ImGui::PushID(component);
    const ImGuiID id = ImGui::GetID("");
    ImGui::PopID();
    ImGui::PopID();
    return id;
  }

  std::unique_ptr<IFilterExecUI> ui_;
  ImageFilter* filter_;
  ImGuiContext* context_ = nullptr;
  std::vector<std::tuple<std::string, int, ImGuiID>> wanted_;
  std::string popup_;
  std::string popup_label_;
  ImGuiID popup_id_ = 0;
};

} // namespace ostrel::v_filter::testing
