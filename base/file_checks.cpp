/*
 * Decides whether paths, folders and file names can be used, and reports through a bool, a
 * FileCheck or an exception. The checks look at the file system at the moment of the call and hold
 * nothing open, so a later open or write can still fail. A path typed with a leading ~ has to go
 * through expand_home before check_writable_folder, which would refuse it as relative.
 */
#include "base/file_checks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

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
  // With an error code the call does not throw. A path that cannot be examined, say below a folder
  // without search permission, gets the type none, which exists() counts as missing.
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

std::string expand_home(std::string_view path) {
  if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) {
    return std::string(path);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || *home == '\0') {
    return std::string(path);
  }
  std::string expanded(home);
  // Avoids a doubled slash: a home of "/home/u/" and "~/x" give "/home/u/x". For "~" alone the
  // home is returned unchanged.
  if (path.size() > 1 && expanded.size() > 1 && expanded.back() == '/') {
    expanded.pop_back();
  }
  return expanded + std::string(path.substr(1));
}

FileCheck check_writable_folder(const std::string& folder) {
  FileCheck result;
  // Fills and logs the message while `ok` keeps its default of false, so every early return below
  // is a refusal.
  const auto refuse = [&](const std::string& why) {
    result.message = fmt::format("Cannot save in {}: {}", folder.empty() ? "\"\"" : folder, why);
    log()->warn(result.message);
    return result;
  };
  if (folder.empty()) {
    return refuse("no folder is given");
  }
  if (!fs::path(folder).is_absolute()) {
    return refuse("it is not a full path (start it with / or ~/)");
  }
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) {
    return refuse("it does not exist");
  }
  if (!fs::is_directory(status)) {
    return refuse("it is not a folder");
  }
  // Cleared first, so that an older error is not reported as the cause; it is then copied before
  // the formatting calls can change it.
  errno = 0;
  if (!platform::sys::probe_write_access(folder)) {
    const int cause = errno;
    return refuse(fmt::format("it cannot be written to ({})",
                              cause != 0 ? std::strerror(cause) : "no new file can be made there"));
  }
  result.ok = true;
  return result;
}

void require_regular_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A path whose status cannot be read passes as well as a missing one, leaving the error to the
  // open.
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    const std::string message = fmt::format("Cannot read {}: it is not a regular file", path.string());
    log()->warn(message);
    throw std::runtime_error(message);
  }
}

FileCheck validate_file_name(const std::string& name, const std::vector<std::string>& extensions) {
  if (name.empty()) {
    FileCheck result{false, "Filename cannot be empty"};
    log()->warn(result.message);
    return result;
  }
  // The extension starts at the last dot: "a.tar.gz" gives ".gz". A name such as ".png" is all
  // stem and has none, so it is refused.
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
