#pragma once
// The video-filter plug-ins of one folder: loads them and hands each the host's ImGui context and
// allocator, so that their settings panels draw into the editor's frame and allocate on its heap.
//
// Thread rules: main thread only.

#include <string>
#include <vector>

#include "app/plugin_host/plugin_manager.h"

namespace ostrel::kelvo::v_filter {

// What the plug-ins share of the host's ImGui.
struct ImGuiHandles {
  ImGuiContext* context = nullptr;
  ImGuiMemAllocFunc alloc_func = nullptr;
  ImGuiMemFreeFunc free_func = nullptr;
  void* user_data = nullptr;
};

class FltLoader {
public:
  // Loads nothing yet.
  explicit FltLoader(std::string folder);

  // Unloads what an earlier load brought, then loads every library of the folder and hands the
  // filter plug-ins `handles`. A missing folder loads nothing and leaves is_loaded() false.
  void load(const ImGuiHandles& handles);

  // The loaded plug-ins that are video-filter plug-ins, in load order (not owned).
  std::vector<ostrel::v_filter::FltPlugin*> list_plugins();

  bool is_loaded() const { return loaded; }
  const std::string& get_folder() const { return folder; }

private:
  std::string folder;
  PluginManager manager;
  bool loaded = false;
};

} // namespace ostrel::kelvo::v_filter
