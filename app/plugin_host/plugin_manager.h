#pragma once
// The loaded plug-in libraries, each with the plug-in object its factory made.
//
// Thread rules: main thread only; no lock of its own.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/plugin_host/dll_lib.h"
#include "plugins/framework/plugin_contract.h"

namespace ostrel::kelvo {

class PluginManager {
public:
  PluginManager() = default;
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;
  // Unloads everything.
  ~PluginManager();

  // Whether the file name's extension is exactly ".so" (case-sensitive).
  static bool is_dll(const std::filesystem::path& path);

  // Loads one library and asks its export "create" for the plug-in. Nothing when the path is no
  // library, does not load, has no "create", or when the factory fails (throws, or gives no
  // factory or no plug-in): that library is logged, freed and skipped.
  std::optional<std::string> load_plugin(const std::filesystem::path& path);

  // Loads every library directly in `folder`, in name order; the names of the plug-ins loaded.
  // A missing folder gives none ("No Dir {}"); status errors other than "not found" throw
  // std::filesystem::filesystem_error for "exists", iteration errors as the iterator does.
  std::vector<std::string> load_folder(const std::filesystem::path& folder);

  // The first plug-in of that name; std::invalid_argument "Plugin {} not found" when none has it.
  IPlugin* find_plugin(std::string_view name);

  // The names of the entries that still hold a plug-in object, in load order.
  std::vector<std::string> plugin_names();

  // The plug-in objects still held, in load order (not owned).
  std::vector<IPlugin*> plugins();

  // Destroys every plug-in object; the libraries stay loaded.
  void release_plugins();

  // Destroys every plug-in object, each before its library is freed, and empties the list.
  void unload_all();

private:
  // The library first, so that its plug-in object goes before it.
  using Entry = std::pair<std::unique_ptr<utils::dll::IDllLib>, std::unique_ptr<IPlugin>>;
  std::vector<Entry> entries;
};

} // namespace ostrel::kelvo
