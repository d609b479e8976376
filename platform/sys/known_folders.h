#pragma once
// Per-user folders and the program's own path.

#include <filesystem>
#include <optional>

namespace ostrel::platform::sys {

enum class KnownFolder {
  roaming_app_data, // $XDG_CONFIG_HOME, else ~/.config
  desktop,          // $XDG_DESKTOP_DIR, else user-dirs.dirs, else ~/Desktop
};

// The folder, or nothing when the environment names no home for it. The
// folder itself may not exist yet.
std::optional<std::filesystem::path> known_folder_path(KnownFolder which);

// Full path of the running program file (/proc/self/exe).
std::filesystem::path module_file_name();

// True when a new file can be created in `folder`. Probes with an exclusive
// create of a uniquely named file and removes it again, so no existing file
// is ever opened, truncated or deleted.
bool probe_write_access(const std::filesystem::path& folder);

} // namespace ostrel::platform::sys
