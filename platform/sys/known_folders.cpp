#include "platform/sys/known_folders.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace ostrel::platform::sys {

namespace {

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

std::optional<std::filesystem::path> known_folder_path(KnownFolder which) {
  const char* var = which == KnownFolder::roaming_app_data ? "XDG_CONFIG_HOME" : "XDG_DESKTOP_DIR";
  if (auto dir = xdg_dir(var)) {
    return dir;
  }
  auto home = home_dir();
  if (!home) {
    return std::nullopt;
  }
  return which == KnownFolder::roaming_app_data ? *home / ".config" : *home / "Desktop";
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
  unlink(name.c_str());
  return true;
}

} // namespace ostrel::platform::sys
