#pragma once
// The write probe and the checks of file and folder names that the start-up,
// the pop-ups and the widgets share. Any thread; each call logs its verdict.

#include <string>
#include <vector>

namespace ostrel::kelvo {

struct FileCheck {
  bool ok = false;
  std::string message;
};

// Whether a new file can be created in `folder`; leaves every existing file
// alone.
bool has_write_access(const std::string& folder);

// Appends the path separator unless the string already ends with one.
void ensure_trailing_backslash(std::string& path);

FileCheck check_regular_file(const std::string& path);

// Accepts `name` when its extension equals one of `extensions` (each written
// with its dot, compared case-sensitively).
FileCheck validate_file_name(const std::string& name, const std::vector<std::string>& extensions);

} // namespace ostrel::kelvo
