#include "app/plugin_host/flt_loader.h"

#include "base/logger.h"

namespace ostrel::kelvo::v_filter {

FltLoader::FltLoader(std::string folder_) : folder(std::move(folder_)) {}

void FltLoader::load(const ImGuiHandles& handles) {
  const auto log = utils::get_logger();
  if (!utils::dll::path_exists(folder)) {
    log->info("Plugins Dir {} Does not exists", folder);
    return;
  }
  manager.release_plugins();
  manager.unload_all();
  log->info("Load Video Filters from {}", folder);
  manager.load_folder(folder);
  // Every plug-in object, not every name: two plug-ins may share a name, and each needs the
  // context before it draws.
  for (ostrel::v_filter::FltPlugin* plugin : list_plugins()) {
    plugin->set_imgui_context(handles.context);
    plugin->set_imgui_allocators(handles.alloc_func, handles.free_func, handles.user_data);
  }
  loaded = true;
}

std::vector<ostrel::v_filter::FltPlugin*> FltLoader::list_plugins() {
  std::vector<ostrel::v_filter::FltPlugin*> filters;
  for (IPlugin* plugin : manager.plugins()) {
    if (auto* filter_plugin = dynamic_cast<ostrel::v_filter::FltPlugin*>(plugin)) {
      filters.push_back(filter_plugin);
    }
  }
  return filters;
}

} // namespace ostrel::kelvo::v_filter
