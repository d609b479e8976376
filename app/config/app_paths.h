#pragma once
// Per-user folders and the program folder. Main thread (start-up and
// user-interface callbacks). The write probe and the file-name checks are in
// base/file_checks.h, where the pop-ups and widgets reach them too.

#include <optional>
#include <string>
#include <vector>

#include "base/file_checks.h"

namespace ostrel::kelvo {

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

// Renames a file that is in the way to a free "<name>.broken-N" beside it, so
// that nothing of the user's is lost. Returns the new name, or nothing.
std::optional<std::string> keep_aside(const std::string& path);

} // namespace ostrel::kelvo
