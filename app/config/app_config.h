#pragma once
// The configuration file ".config.json": the default directory, and the editor window's size and layout
// under "ui". Main thread.

#include <filesystem>
#include <string>

#include "app/config/ui_settings.h"

namespace ostrel::kelvo {

class AppConfig {
public:
  struct SetResult {
    bool ok = false;
    std::string message;
  };

  // Loads the default directory. Never throws: a file that cannot be read as
  // configuration is kept aside and replaced by one with the defaults.
  AppConfig();

  // Stores `path` (with a trailing separator) in memory and in the file,
  // keeping the file's other keys.
  SetResult set_default_path(const std::filesystem::path& path);

  std::string default_path;
};

// The "ui" settings of the file; empty without a file or key.
UiSettings load_ui_settings();
// Stores `settings` under "ui", keeping the file's other keys; false (logged) when it cannot be written.
bool save_ui_settings(const UiSettings& settings);

} // namespace ostrel::kelvo
