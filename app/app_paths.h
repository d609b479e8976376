#pragma once
// Per-user folders, the program folder, the write probe and the file-name
// checks. Main thread (start-up and user-interface callbacks).

#include <optional>
#include <string>
#include <vector>

namespace ostrel::kelvo {

struct FileCheck {
  bool ok = false;
  std::string message;
};

// The configuration folder ".kelvoeditor" under the roaming application-data
// folder, created when missing. A plain file in its place is renamed aside
// first. Nothing when no folder is available; never throws.
std::optional<std::string> config_dir();

// The data folder "kelvoeditor" on the desktop, created when missing.
std::optional<std::string> data_dir();

// ".kelvoeditorlog/.kelvoeditor.log" in the configuration folder, created
// (empty) with its folder when missing.
std::optional<std::string> log_file_path();

// ".config.json" in the configuration folder, created empty when missing.
std::optional<std::string> config_file_path();

// The folder holding the program file, without a trailing separator.
std::string exe_path();

// Whether a new file can be created in `folder`; leaves every existing file
// alone.
bool has_write_access(const std::string& folder);

// Appends the path separator unless the string already ends with one.
void ensure_trailing_backslash(std::string& path);

FileCheck check_regular_file(const std::string& path);

// Accepts `name` when its extension equals one of `extensions` (each written
// with its dot, compared case-sensitively).
FileCheck validate_file_name(const std::string& name, const std::vector<std::string>& extensions);

// Renames a file that is in the way to a free "<name>.broken-N" beside it, so
// that nothing of the user's is lost. Returns the new name, or nothing.
std::optional<std::string> keep_aside(const std::string& path);

} // namespace ostrel::kelvo
