#pragma once
// The configuration file ".config.json" and its one setting, the default
// directory. Main thread.

#include <filesystem>
#include <string>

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

} // namespace ostrel::kelvo
