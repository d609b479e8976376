#include "base/file_checks.h"

#include <filesystem>

#include <fmt/format.h>

#include "base/logger.h"
#include "platform/sys/known_folders.h"

namespace fs = std::filesystem;

namespace ostrel::kelvo {

namespace {

constexpr char separator = '/';

auto log() { return utils::get_logger(); }

} // namespace

bool has_write_access(const std::string& folder) {
  if (!platform::sys::probe_write_access(folder)) {
    log()->warn("Do not have write access to {}", folder);
    return false;
  }
  log()->debug("Write access present for {}", folder);
  return true;
}

void ensure_trailing_backslash(std::string& path) {
  if (path.empty() || path.back() != separator) {
    path.push_back(separator);
  }
}

FileCheck check_regular_file(const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  FileCheck result;
  if (!fs::exists(status)) {
    result.message = path + " does not exist";
  } else if (fs::is_regular_file(status)) {
    result.ok = true;
    return result;
  } else {
    result.message = path + " is not a regular file";
  }
  log()->warn(result.message);
  return result;
}

FileCheck validate_file_name(const std::string& name, const std::vector<std::string>& extensions) {
  if (name.empty()) {
    FileCheck result{false, "Filename cannot be empty"};
    log()->warn(result.message);
    return result;
  }
  const fs::path extension = fs::path(name).extension();
  for (const auto& allowed : extensions) {
    if (!extension.empty() && extension == fs::path(allowed)) {
      FileCheck result{true, fmt::format("File Name {} OK", name)};
      log()->debug(result.message);
      return result;
    }
  }
  std::string list;
  for (const auto& allowed : extensions) {
    list += allowed + " ";
  }
  FileCheck result{false, fmt::format("Only {} files are supported. Change Filename", list)};
  log()->warn(result.message);
  return result;
}

} // namespace ostrel::kelvo
