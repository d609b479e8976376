/*
 * Opens plug-in libraries, makes one object from each and keeps the pair in a list that the
 * lookups walk. A library joins the list only after its factory has run and its plug-in has given
 * a name; before that, returning early frees it. Releasing the objects leaves their entries in
 * place with a null plug-in, which is why the lookups test for null.
 */
#include "app/plugin_host/plugin_manager.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>

#include "app/plugin_host/plugin_logger.h"

namespace ostrel::kelvo {

namespace {

// Runs the library's "create" and its factory. A failure is returned as its text; the caller
// frees the library. A plug-in object made before the failure is destroyed here, while its
// library is still loaded.
std::unique_ptr<IPlugin> make_plugin(const std::function<void*()>& create, std::string& failure) {
  try {
    void* factory_address = create();
    if (factory_address == nullptr) {
      failure = "create gave no factory";
      return nullptr;
    }
    // Two steps: "create" returns the factory's address as a plain pointer, and calling that
    // factory makes the plug-in.
    const std::function<std::unique_ptr<IPlugin>()> factory = reinterpret_cast<PluginFactory>(factory_address);
    std::unique_ptr<IPlugin> plugin = factory();
    if (!plugin) {
      failure = "the factory made no plug-in";
    }
    return plugin;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown exception";
  }
  return nullptr;
}

} // namespace

PluginManager::~PluginManager() { unload_all(); }

// Only the last suffix counts: "libblur.so" passes, while "libblur.so.1" has the extension ".1"
// and is turned down.
bool PluginManager::is_dll(const std::filesystem::path& path) { return path.filename().extension().string() == ".so"; }

std::optional<std::string> PluginManager::load_plugin(const std::filesystem::path& path) {
  const auto log = get_plugin_logger();
  if (!is_dll(path)) {
    log->info("No DLL {}", path.string());
    return std::nullopt;
  }
  // Declared before the plug-in, so on any early return the locals unwind in reverse and the
  // library is freed last.
  std::unique_ptr<utils::dll::IDllLib> library = utils::dll::DllLib::open(path);
  if (!library) {
    return std::nullopt;
  }
  const auto create = library->_get_fn<void*>("create");
  if (!create) {
    return std::nullopt;
  }
  std::string failure;
  std::unique_ptr<IPlugin> plugin = make_plugin(create, failure);
  std::string name;
  if (plugin) {
    // The name comes from the plug-in's own code, so an exception derived from std::exception is
    // turned into the same skip as a failed factory.
    try {
      name = plugin->name();
    } catch (const std::exception& error) {
      failure = error.what();
      plugin.reset();
    }
  }
  if (!plugin) {
    // One broken plug-in must not keep the editor from starting with the others.
    log->error("Plugin {} Skipped: {}", path.string(), failure);
    return std::nullopt;
  }
  log->info("Added Dll {}", path.string());
  log->info("Added Plugin {}", name);
  entries.emplace_back(std::move(library), std::move(plugin));
  return name;
}

std::vector<std::string> PluginManager::load_folder(const std::filesystem::path& folder) {
  if (!utils::dll::path_exists(folder)) {
    get_plugin_logger()->info("No Dir {}", folder.string());
    return {};
  }
  std::vector<std::filesystem::path> libraries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (is_dll(entry.path())) {
      libraries.push_back(entry.path());
    }
  }
  // The listing order of the file system varies between machines; name order keeps which of two
  // same-named plug-ins wins the same everywhere.
  std::sort(libraries.begin(), libraries.end());
  // Can be shorter than the list of libraries, since skipped ones add no name, and can hold the
  // same name twice.
  std::vector<std::string> names;
  for (const auto& library : libraries) {
    if (auto name = load_plugin(library)) {
      names.push_back(std::move(*name));
    }
  }
  return names;
}

IPlugin* PluginManager::find_plugin(std::string_view name) {
  // Entries are in load order, so the earliest loaded of two same-named plug-ins is returned.
  for (const auto& [library, plugin] : entries) {
    if (plugin && plugin->name() == name) {
      return plugin.get();
    }
  }
  get_plugin_logger()->error("Plugin {} not found", name);
  throw std::invalid_argument(fmt::format("Plugin {} not found", name));
}

std::vector<std::string> PluginManager::plugin_names() {
  std::vector<std::string> names;
  for (const auto& [library, plugin] : entries) {
    if (plugin) {
      names.push_back(plugin->name());
    }
  }
  return names;
}

std::vector<IPlugin*> PluginManager::plugins() {
  std::vector<IPlugin*> held;
  for (const auto& [library, plugin] : entries) {
    if (plugin) {
      held.push_back(plugin.get());
    }
  }
  return held;
}

void PluginManager::release_plugins() {
  const auto log = get_plugin_logger();
  // Entries are kept, not erased, because each still owns its loaded library until unload_all().
  for (auto& [library, plugin] : entries) {
    if (plugin) {
      log->info("Unload Plugin {}", plugin->name());
      plugin.reset();
    }
  }
}

void PluginManager::unload_all() {
  get_plugin_logger()->info("Unload all Dlls");
  // The plug-in's destructor is code inside the library, so it must run before the library goes.
  // With no entries this does nothing, so the destructor may follow an earlier call.
  for (auto& [library, plugin] : entries) {
    plugin.reset();
    library.reset();
  }
  entries.clear();
}

} // namespace ostrel::kelvo
