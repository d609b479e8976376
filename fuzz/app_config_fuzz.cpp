// The configuration at start-up: ".config.json" and the desktop's
// "user-dirs.dirs" (the input's two parts, split at its first NUL byte) read
// by AppConfig in a home folder of the harness's own, then a default folder
// set, which rewrites the file. A desktop folder that the file names outside
// that home is only parsed: AppConfig would make its "kelvoeditor" folder there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include <spdlog/sinks/null_sink.h>

#include "app/config/app_config.h"
#include "base/logger.h"
#include "platform/sys/known_folders.h"

namespace ostrel::platform::sys {
// The desktop folder a "user-dirs.dirs" names (known_folders.cpp).
std::optional<std::filesystem::path> user_dirs_desktop(const std::filesystem::path& config_home,
                                                       const std::filesystem::path& home);
} // namespace ostrel::platform::sys

namespace {

namespace fs = std::filesystem;

fs::path home;

bool inside_home(const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  const auto [end, ignored] = std::mismatch(home.begin(), home.end(), normal.begin(), normal.end());
  return end == home.end();
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files AppConfig writes at a first start and after a folder is set, each beside a "user-dirs.dirs" as
// desktops write it (plain, localised, absent).
void write_seeds(const fs::path& out) {
  fs::create_directories(out);
  const fs::path config = home / ".config" / ".kelvoeditor" / ".config.json";
  const std::string user_dirs[] = {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
                                   "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", ""};
  std::string written[2];
  {
    fs::remove_all(home);
    ostrel::kelvo::AppConfig first;
    written[0] = file_text(config);
    (void)first.set_default_path(home / "shows");
    written[1] = file_text(config);
  }
  int n = 0;
  for (const std::string& text : written) {
    for (const std::string& dirs : user_dirs) {
      std::ofstream(out / ("config_" + std::to_string(n++)), std::ios::binary) << text << '\0' << dirs;
    }
  }
  fs::remove_all(home);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto quiet = std::make_shared<spdlog::logger>("app_config_fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
  ostrel::utils::set_logger(quiet);
  home = fs::temp_directory_path() / ("kelvo_app_config_fuzz_" + std::to_string(::getpid()));
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DESKTOP_DIR");
  std::atexit([] { fs::remove_all(home); });
  if (const char* seeds = std::getenv("KELVO_WRITE_SEEDS")) {
    write_seeds(seeds);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view config = input.substr(0, split);
  const std::string_view user_dirs = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  std::error_code ignored;
  fs::remove_all(home, ignored);
  const fs::path config_home = home / ".config";
  fs::create_directories(config_home / ".kelvoeditor");
  std::ofstream(config_home / ".kelvoeditor" / ".config.json", std::ios::binary) << config;
  std::ofstream(config_home / "user-dirs.dirs", std::ios::binary) << user_dirs;

  const auto desktop = ostrel::platform::sys::user_dirs_desktop(config_home, home);
  if (desktop && !inside_home(*desktop)) {
    return 0;
  }
  ostrel::kelvo::AppConfig app_config;
  (void)app_config.set_default_path(home / "shows");
  (void)app_config.set_default_path(app_config.default_path);
  return 0;
}
