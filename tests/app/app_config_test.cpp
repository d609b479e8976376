#include <map>

#include <nlohmann/json.hpp>

#include "app/app_config.h"
#include "app/app_paths.h"
#include "profile_fixture.h"

namespace fs = std::filesystem;
using namespace ostrel::kelvo;
using nlohmann::json;

using AppConfigTest = ProfileTest;

TEST_F(AppConfigTest, FreshProfileCreatesFoldersAndDefault) {
  AppConfig config;
  const std::string want = desktop_folder().string() + "/";
  EXPECT_EQ(config.default_path, want);
  EXPECT_TRUE(fs::is_directory(desktop_folder()));
  EXPECT_TRUE(fs::is_regular_file(config_file()));
  EXPECT_EQ(slurp(config_file()), "{\n    \"default_path\": \"" + want + "\"\n}\n");
  ASSERT_TRUE(log_file_path());
  EXPECT_TRUE(fs::is_regular_file(log_file()));
}

TEST_F(AppConfigTest, StoredFolderIsUsedUnchanged) {
  fs::create_directories(root / "shows");
  fs::create_directories(config_folder());
  const std::string stored = "{\"default_path\": \"" + (root / "shows").string() + "\", \"other\": 1}";
  spill(config_file(), stored);
  AppConfig config;
  EXPECT_EQ(config.default_path, (root / "shows").string());
  EXPECT_EQ(slurp(config_file()), stored);
}

// Files that cannot serve as configuration: the defaults are used, and what
// the user had is kept aside rather than overwritten.
TEST_F(AppConfigTest, UnusableFilesFallBackAndKeepTheOriginal) {
  struct Case {
    const char* name;
    std::string text;
    bool kept_aside;
  };
  const Case cases[] = {
      {"deleted folder", "{\"default_path\": \"/no/such/folder/\", \"other\": 1}", false},
      {"not JSON", "{ default_path: oops", true},
      {"not a string", "{\"default_path\": 42}", true},
      {"not an object", "[1, 2]", true},
      {"empty", "", false},
      {"nested too deep", std::string(100000, '[') + std::string(100000, ']'), true},
      {"NUL in the path", "{\"default_path\": \"/tmp\\u0000/x\"}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config_folder());
    fs::create_directories(config_folder());
    spill(config_file(), c.text);
    AppConfig config;
    EXPECT_EQ(config.default_path, desktop_folder().string() + "/");
    EXPECT_EQ(json::parse(slurp(config_file())), (json{{"default_path", config.default_path}}));
    const fs::path aside = config_file().string() + ".broken-1";
    EXPECT_EQ(fs::exists(aside), c.kept_aside);
    if (c.kept_aside) {
      EXPECT_EQ(slurp(aside), c.text);
    }
  }
}

TEST_F(AppConfigTest, PlainFileInPlaceOfConfigFolderIsKeptAside) {
  fs::create_directories(config_folder().parent_path());
  spill(config_folder(), "precious");
  AppConfig config;
  EXPECT_TRUE(fs::is_directory(config_folder()));
  EXPECT_EQ(slurp(config_folder().string() + ".broken-1"), "precious");
  EXPECT_EQ(config.default_path, desktop_folder().string() + "/");
}

TEST_F(AppConfigTest, SetDefaultPathKeepsOtherKeys) {
  fs::create_directories(config_folder());
  spill(config_file(), "{\"default_path\": \"/gone\", \"theme\": \"dark\"}");
  AppConfig config;
  spill(config_file(), "{\"default_path\": \"/gone\", \"theme\": \"dark\"}");
  const auto result = config.set_default_path(root / "new");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(config.default_path, (root / "new").string() + "/");
  const std::string text = slurp(config_file());
  EXPECT_EQ(json::parse(text), (json{{"default_path", config.default_path}, {"theme", "dark"}}));
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(AppConfigTest, SetDefaultPathWithoutConfigFolderFails) {
  spill(root / "blocker", "x");
  set("XDG_CONFIG_HOME", (root / "blocker" / "sub").string());
  AppConfig config;
  const auto result = config.set_default_path("/somewhere");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Setting Default Config Failed");
  EXPECT_EQ(config.default_path, "/somewhere/");
}

// A desktop folder whose name is not UTF-8 cannot be written as JSON: the
// program starts with it all the same, and a chosen folder of that kind or one
// with a NUL is refused without touching the file.
TEST_F(AppConfigTest, FolderNamesJsonCannotHoldLeaveTheFileAlone) {
  const fs::path odd = root / "Desk\xff\xfe top";
  set("XDG_DESKTOP_DIR", odd.string());
  AppConfig config;
  EXPECT_EQ(config.default_path, (odd / "kelvoeditor").string() + "/");
  EXPECT_TRUE(fs::is_directory(odd / "kelvoeditor"));

  spill(config_file(), "{\"default_path\": \"/gone\"}");
  for (const std::string& chosen : {(root / "x\xff").string(), std::string("/tmp/a\0b", 8)}) {
    const auto result = config.set_default_path(chosen);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Setting Default Config Failed");
    EXPECT_EQ(slurp(config_file()), "{\"default_path\": \"/gone\"}");
  }
}

using AppPaths = ProfileTest;

TEST_F(AppPaths, FileNameValidation) {
  struct Case {
    std::string name;
    std::vector<std::string> extensions;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"", {".png"}, false, "Filename cannot be empty"},
      {"picture.PNG", {".png"}, false, "Only .png  files are supported. Change Filename"},
      {"sub/points.json", {".txt", ".json"}, true, "File Name sub/points.json OK"},
      {"show.wbrm", {".wbrm"}, true, "File Name show.wbrm OK"},
      {".wbrm", {".wbrm"}, false, "Only .wbrm  files are supported. Change Filename"},
      {"noext", {".txt", ".json"}, false, "Only .txt .json  files are supported. Change Filename"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileCheck check = validate_file_name(c.name, c.extensions);
    EXPECT_EQ(check.ok, c.ok);
    EXPECT_EQ(check.message, c.message);
  }
}

TEST_F(AppPaths, RegularFileCheckAndWriteProbe) {
  spill(root / "file.json", "{}");
  EXPECT_TRUE(check_regular_file((root / "file.json").string()).ok);
  EXPECT_EQ(check_regular_file(root.string()).message, root.string() + " is not a regular file");
  EXPECT_EQ(check_regular_file((root / "nope").string()).message, (root / "nope").string() + " does not exist");

  spill(root / "test.txt", "keep me");
  EXPECT_TRUE(has_write_access(root.string()));
  EXPECT_EQ(slurp(root / "test.txt"), "keep me");
  EXPECT_FALSE(has_write_access((root / "nope").string()));

  std::string folder = "/a/b";
  ensure_trailing_backslash(folder);
  ensure_trailing_backslash(folder);
  EXPECT_EQ(folder, "/a/b/");
  EXPECT_EQ(fs::path(exe_path()).filename(), "app");
}
