/*
 * Sets ImGui's current context and allocators from inside this library, since each linked copy of
 * ImGui keeps its own globals.
 */
#include <imgui.h>

#include "plugins/framework/plugin_base.h"

namespace ostrel::v_filter {

void use_host_imgui_context(ImGuiContext* context) { ImGui::SetCurrentContext(context); }

void use_host_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data) {
  ImGui::SetAllocatorFunctions(alloc_func, free_func, user_data);
}

} // namespace ostrel::v_filter
