/*
 * Gives each test its own environment variables and folder, then puts the process back as it was.
 * SetUp changes variables through `set`, which records the earlier values in `saved`; TearDown
 * replays that map and deletes `root`. The path helpers derive from `root`, so they are meaningful
 * only after SetUp.
 */
#pragma once
// A throw-away user profile: HOME, XDG_CONFIG_HOME and XDG_DESKTOP_DIR point
// into a fresh temporary folder, and the logging registry starts empty.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "base/logger.h"

class ProfileTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelvo-profile-XXXXXX").string();
    // mkdtemp replaces the X's inside `tmpl` itself, so the string must be writable.
    root = mkdtemp(tmpl.data());
    set("HOME", root.string());
    set("XDG_CONFIG_HOME", (root / "config").string());
    set("XDG_DESKTOP_DIR", (root / "Desktop").string());
    reset_logging();
  }
  void TearDown() override {
    reset_logging();
    for (auto& [name, value] : saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::filesystem::remove_all(root);
  }

  // Only the first call for a name records its value: if HOME was /a, setting /b and then /c still
  // restores /a.
  void set(const std::string& name, const std::string& value) {
    if (!saved.count(name)) {
      const char* old = std::getenv(name.c_str());
      // nullopt marks a variable that was unset, which TearDown must remove rather than set to
      // empty.
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

  static void reset_logging() {
    ostrel::utils::reset_logger();
    spdlog::drop_all();
  }

  // A file that cannot be opened reads as an empty string.
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void spill(const std::filesystem::path& p, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is flushed before
    // returning.
    std::ofstream(p, std::ios::binary) << text;
  }

  std::filesystem::path config_folder() const { return root / "config" / ".kelvoeditor"; }
  std::filesystem::path config_file() const { return config_folder() / ".config.json"; }
  std::filesystem::path desktop_folder() const { return root / "Desktop" / "kelvoeditor"; }
  std::filesystem::path log_file() const { return config_folder() / ".kelvoeditorlog" / ".kelvoeditor.log"; }

  std::filesystem::path root;
  std::map<std::string, std::optional<std::string>> saved;
};
