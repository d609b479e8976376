#pragma once
// The part every filter plug-in shares: the ImGui hand-over and the four
// products made from the library's own classes.

#include <memory>
#include <string_view>

#include "plugins/framework/plugin_contract.h"

namespace ostrel::v_filter {

// Points the library's own ImGui code at the host's context and heap.
void use_host_imgui_context(ImGuiContext* context);
void use_host_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data);

template <typename Filter, typename Panel, typename Serializer, typename Deserializer>
class BasicFltPlugin : public FltPlugin {
public:
  explicit BasicFltPlugin(std::string_view plugin_name) : FltPlugin(plugin_name) {}

  std::unique_ptr<ImageFilter> create_filter() override { return std::make_unique<Filter>(); }
  std::unique_ptr<IFilterExecUI> create_exec_ui() override { return std::make_unique<Panel>(); }
  std::unique_ptr<IFilterSerializer> create_serializer() override { return std::make_unique<Serializer>(); }
  std::unique_ptr<IFilterDeserializer> create_deserializer() override { return std::make_unique<Deserializer>(); }
  void set_imgui_context(ImGuiContext* context) override { use_host_imgui_context(context); }
  void set_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data) override {
    use_host_imgui_allocators(alloc_func, free_func, user_data);
  }
};

} // namespace ostrel::v_filter
