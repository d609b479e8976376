/*
 * Finds the per-user folders and files and creates what is missing, from the outside in: the
 * system's known folder, the editor's folder in it, then the log or configuration file. A step
 * that fails yields an empty optional, which every later step passes on. Whatever blocks a folder
 * is renamed, not deleted, whereas whatever blocks a file makes the call fail.
 */
#include "app/config/app_paths.h"

#include <filesystem>
#include <fstream>

#include "base/logger.h"
#include "platform/sys/known_folders.h"

namespace fs = std::filesystem;

namespace ostrel::kelvo {

namespace {

auto log() { return utils::get_logger(); }

// Makes `dir` a directory. A file standing in its place is kept aside first.
bool ensure_directory(const fs::path& dir, bool log_created_name) {
  std::error_code ec;
  // The status follows links, and a missing path is the normal first-run case, so only other
  // errors stop here.
  const auto status = fs::status(dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    log()->warn("Cannot query {}: {}", dir.string(), ec.message());
    return false;
  }
  if (fs::is_directory(status)) {
    return true;
  }
  // The rename must succeed before the folder is created, since the name is still taken until
  // then.
  if (fs::exists(status) && !keep_aside(dir.string())) {
    return false;
  }
  fs::create_directories(dir, ec);
  if (ec) {
    log()->warn("Cannot create directory {}: {}", dir.string(), ec.message());
    return false;
  }
  if (log_created_name) {
    log()->debug("Created directory {}", dir.string());
  } else {
    log()->debug("Created default config directory");
  }
  return true;
}

// Creates an empty regular file when none is there.
bool ensure_file(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (fs::is_regular_file(status)) {
    return true;
  }
  // A failed status query does not count as existing, so it falls through and the open below
  // decides.
  if (fs::exists(status)) {
    // A folder or a device in the way is not opened (a FIFO would block).
    return false;
  }
  // Append mode creates the file but never truncates, so content written since the check above
  // survives.
  std::ofstream out(file, std::ios::app);
  return out.is_open();
}

std::optional<fs::path> known(platform::sys::KnownFolder which, const char* failure, const char* success) {
  auto dir = platform::sys::known_folder_path(which);
  // An empty base counts as a failure: joined with ".kelvoeditor" it would give a path relative to
  // the working directory.
  if (!dir || dir->empty()) {
    log()->warn(failure);
    return std::nullopt;
  }
  log()->debug(success);
  return dir;
}

} // namespace

std::optional<std::string> keep_aside(const std::string& path) {
  // Takes the lowest free number: with ".broken-1" and ".broken-2" present the file becomes
  // ".broken-3". Once 999 are taken it gives up and the file stays where it is.
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = path + ".broken-" + std::to_string(n);
    std::error_code ec;
    // Looks at the link itself, so a dangling link also counts as taken; the rename would
    // otherwise replace it.
    if (fs::exists(fs::symlink_status(aside, ec))) {
      continue;
    }
    fs::rename(path, aside, ec);
    if (ec) {
      log()->warn("Cannot move {} aside: {}", path, ec.message());
      return std::nullopt;
    }
    log()->warn("Kept {} aside as {}", path, aside);
    return aside;
  }
  return std::nullopt;
}

std::optional<std::string> config_dir() {
  auto base = known(platform::sys::KnownFolder::roaming_app_data, "Cannot read default config path from Windows",
                    "Default config path read from windows success");
  if (!base) {
    return std::nullopt;
  }
  const fs::path dir = *base / ".kelvoeditor";
  if (!ensure_directory(dir, false)) {
    return std::nullopt;
  }
  return dir.string();
}

std::optional<std::string> data_dir() {
  auto base = known(platform::sys::KnownFolder::desktop, "Cannot read default path from Windows",
                    "Default path read from Windows success");
  if (!base) {
    return std::nullopt;
  }
  const fs::path dir = *base / "kelvoeditor";
  if (!ensure_directory(dir, true)) {
    return std::nullopt;
  }
  return dir.string();
}

std::optional<std::string> log_file_path() {
  auto dir = config_dir();
  if (!dir) {
    return std::nullopt;
  }
  const fs::path log_dir = fs::path(*dir) / ".kelvoeditorlog";
  if (!ensure_directory(log_dir, true)) {
    return std::nullopt;
  }
  const fs::path file = log_dir / ".kelvoeditor.log";
  if (!ensure_file(file)) {
    log()->warn("Cannot create logfile");
    return std::nullopt;
  }
  return file.string();
}

std::optional<std::string> config_file_path() {
  auto dir = config_dir();
  if (!dir) {
    return std::nullopt;
  }
  const fs::path file = fs::path(*dir) / ".config.json";
  std::error_code ec;
  // Asked before `ensure_file`, because afterwards a new file and an old one look the same.
  const bool existed = fs::is_regular_file(file, ec);
  if (!ensure_file(file)) {
    log()->warn("Cannot create config file");
    return std::nullopt;
  }
  if (!existed) {
    log()->debug("Config file created successfully");
  }
  return file.string();
}

std::string exe_path() {
  const fs::path exe = platform::sys::module_file_name();
  log()->info("Executable Path is {}", exe.string());
  // "/opt/kelvo/editor" gives "/opt/kelvo".
  return exe.parent_path().string();
}

} // namespace ostrel::kelvo
