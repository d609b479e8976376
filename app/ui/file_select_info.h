#pragma once
// The request and the answer of a file or folder dialog.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::kelvo::ui {

struct FileSelectCreateInfo {
  // Names the request; the desktop's chooser may show it as its title.
  std::string title;
  // True asks for one existing file, false for a folder.
  bool is_file = true;
  std::optional<std::filesystem::path> default_folder;
  // Extensions with their leading dot (".wbrm").
  std::vector<std::string> filters;
  // 1-based entry of the file-type table to preselect; any value outside
  // 1..10 keeps the previous dialog's choice.
  std::int32_t file_type = 0;
};

// Made only when a path was chosen.
struct FileRetInfo {
  bool ok = true;
  std::string status = "OK";
  // The chosen file or folder, a full UTF-8 path.
  std::string path;
};

} // namespace ostrel::kelvo::ui
