/*
 * Finds per-user folders from environment variables, the password database and the desktop's
 * user-dirs.dirs file, locates the running executable, and tests whether a folder can be written
 * to. A folder lookup goes from the most explicit source to a default under the home directory;
 * the paths it returns are not checked for existence.
 */
#include "platform/sys/known_folders.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace ostrel::platform::sys {

namespace {

// An unset and an empty HOME are treated alike: both fall through to the user's password entry.
std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::nullopt;
}

// XDG base directories must be absolute; a relative value is ignored.
std::optional<std::filesystem::path> xdg_dir(const char* var) {
  const char* value = std::getenv(var);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  std::filesystem::path p(value);
  if (!p.is_absolute()) {
    return std::nullopt;
  }
  return p;
}

} // namespace

// XDG_DESKTOP_DIR="$HOME/Desktop" in user-dirs.dirs, as desktops write it
// (localised names such as "$HOME/Schreibtisch" included).
std::optional<std::filesystem::path> user_dirs_desktop(const std::filesystem::path& config_home,
                                                       const std::filesystem::path& home) {
  std::ifstream in(config_home / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=\"";
  while (std::getline(in, line)) {
    // The length test rejects a line that ends at the key's own quote; without it the length
    // computed below would wrap around.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') {
      continue;
    }
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) {
      // 5 is the length of $HOME: with home /home/u, $HOME/Schreibtisch becomes
      // /home/u/Schreibtisch.
      value = home.string() + value.substr(5);
    }
    std::filesystem::path p(value);
    if (p.is_absolute()) {
      return p;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> known_folder_path(KnownFolder which) {
  const char* var = which == KnownFolder::roaming_app_data ? "XDG_CONFIG_HOME" : "XDG_DESKTOP_DIR";
  if (auto dir = xdg_dir(var)) {
    return dir;
  }
  auto home = home_dir();
  if (!home) {
    return std::nullopt;
  }
  // For roaming_app_data the variable was already tried above, so this yields .config under home;
  // only the desktop lookup can still pick up the variable here.
  const auto config_home = xdg_dir("XDG_CONFIG_HOME").value_or(*home / ".config");
  if (which == KnownFolder::roaming_app_data) {
    return config_home;
  }
  return user_dirs_desktop(config_home, *home).value_or(*home / "Desktop");
}

std::filesystem::path module_file_name() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : p;
}

bool probe_write_access(const std::filesystem::path& folder) {
  std::string name = (folder / ".kelvo-write-probe-XXXXXX").string();
  // mkstemp creates with O_CREAT|O_EXCL under a name no other file has.
  int fd = mkstemp(name.data());
  if (fd < 0) {
    return false;
  }
  close(fd);
  // mkstemp replaced the X's inside name, so this removes the very file just created.
  unlink(name.c_str());
  return true;
}

} // namespace ostrel::platform::sys
