#pragma once
// The write probe and the checks of file and folder names that the start-up,
// the pop-ups and the widgets share. Any thread; each call logs its verdict.

#include <filesystem>
#include <string>
#include <string_view>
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

// `path` with a leading "~" ("~" alone or "~/...") standing for the home folder ($HOME, else the user's entry in
// the password database), as a shell reads it; any other text as it stands ("~user/..." included).
std::string expand_home(std::string_view path);

// Whether something can be written into `folder`: a full path (a relative one would name a folder under the
// program's own), that exists, is a folder and takes a new file. The message names the folder and the reason:
// "Cannot save in {folder}: it does not exist" (is not a folder, is not a full path, cannot be written to: ...).
FileCheck check_writable_folder(const std::string& folder);

// Before a file is opened for reading: throws std::runtime_error "Cannot read
// {path}: it is not a regular file" when `path` (links followed) names a FIFO,
// which would wait for a writer for ever, a folder, a device or a socket. A
// missing path is let through, for the open to fail on.
void require_regular_file(const std::filesystem::path& path);

// Accepts `name` when its extension equals one of `extensions` (each written
// with its dot, compared case-sensitively).
FileCheck validate_file_name(const std::string& name, const std::vector<std::string>& extensions);

} // namespace ostrel::kelvo
