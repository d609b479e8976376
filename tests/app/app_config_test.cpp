/*
 * Runs the configuration code against real files below the fixture's root and compares what it
 * leaves on disk with what it reports in memory. The profile tests write a file before
 * constructing AppConfig, because its constructor reads the file, falls back to the desktop folder
 * and sets aside what it cannot use. UiSettings links the later tests: it is saved to and loaded
 * from that file, decides the start window's size and carries a layout between two LayoutManagers.
 */
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/config/app_config.h"
#include "app/config/app_paths.h"
#include "app/application.h"
#include "app/ui/layout_manager.h"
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
  // Compared as text, not as parsed JSON, so the four-space indent and the final newline are
  // checked too.
  EXPECT_EQ(slurp(config_file()), "{\n    \"default_path\": \"" + want + "\"\n}\n");
  ASSERT_TRUE(log_file_path());
  EXPECT_TRUE(fs::is_regular_file(log_file()));
}

TEST_F(AppConfigTest, StoredFolderIsUsedUnchanged) {
  // The folder has to exist, since a stored path to a missing one is replaced by the default. It
  // comes back without a final slash, whereas set_default_path adds one.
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
  // kept_aside says whether the old bytes must turn up in a ".broken-1" file. It is false where
  // only the folder named in good JSON is gone, and where there were no bytes to save.
  struct Case {
    const char* name;
    std::string text;
    bool kept_aside;
  };
  // The nested text is balanced, so it is well-formed JSON, yet it must be set aside too. The last
  // file holds an escape that becomes a real NUL only when parsed.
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
    // Cleared for each case, or a ".broken-1" left by an earlier one would fail the cases that
    // expect none.
    fs::remove_all(config_folder());
    fs::create_directories(config_folder());
    spill(config_file(), c.text);
    AppConfig config;
    EXPECT_EQ(config.default_path, desktop_folder().string() + "/");
    json expected{{"default_path", config.default_path}};
    if (!c.kept_aside && !c.text.empty()) {
      expected["other"] = 1; // the file's other keys stay
    }
    EXPECT_EQ(json::parse(slurp(config_file())), expected);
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
  // The constructor has by now swapped the missing "/gone" for the default, so the text is put
  // back to give set_default_path a known file with a second key to carry over.
  spill(config_file(), "{\"default_path\": \"/gone\", \"theme\": \"dark\"}");
  const auto result = config.set_default_path(root / "new");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(config.default_path, (root / "new").string() + "/");
  const std::string text = slurp(config_file());
  EXPECT_EQ(json::parse(text), (json{{"default_path", config.default_path}, {"theme", "dark"}}));
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(AppConfigTest, SetDefaultPathWithoutConfigFolderFails) {
  // A regular file cannot hold "sub", so the configuration folder below it can neither exist nor
  // be created.
  spill(root / "blocker", "x");
  set("XDG_CONFIG_HOME", (root / "blocker" / "sub").string());
  AppConfig config;
  const auto result = config.set_default_path("/somewhere");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Setting Default Config Failed");
  // The choice still counts for the running program, slash added, although saving it failed.
  EXPECT_EQ(config.default_path, "/somewhere/");
}

// A desktop folder whose name is not UTF-8 cannot be written as JSON: the
// program starts with it all the same, and a chosen folder of that kind or one
// with a NUL is refused without touching the file.
TEST_F(AppConfigTest, FolderNamesJsonCannotHoldLeaveTheFileAlone) {
  // The bytes 0xFF and 0xFE occur in no valid UTF-8 text, and the JSON library by default throws
  // when it has to write them.
  const fs::path odd = root / "Desk\xff\xfe top";
  set("XDG_DESKTOP_DIR", odd.string());
  AppConfig config;
  EXPECT_EQ(config.default_path, (odd / "kelvoeditor").string() + "/");
  EXPECT_TRUE(fs::is_directory(odd / "kelvoeditor"));

  spill(config_file(), "{\"default_path\": \"/gone\"}");
  // The explicit length 8 covers the six characters of "/tmp/a", the NUL and "b"; without it the
  // string would end at the NUL and be an ordinary path.
  for (const std::string& chosen : {(root / "x\xff").string(), std::string("/tmp/a\0b", 8)}) {
    const auto result = config.set_default_path(chosen);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Setting Default Config Failed");
    EXPECT_EQ(slurp(config_file()), "{\"default_path\": \"/gone\"}");
  }
}

// The window's size and layout under "ui": what a run keeps comes back on the next start with the file's other
// keys untouched, and whatever of it is missing or of the wrong type is simply not kept.
TEST_F(AppConfigTest, WindowSizeAndLayoutAreKeptBesideTheOtherKeys) {
  AppConfig config;
  EXPECT_EQ(load_ui_settings(), UiSettings{});
  const UiSettings kept{1400, 900, "Creator", std::vector<std::string>{"Screen Display", "SceneGraph"}};
  ASSERT_TRUE(save_ui_settings(kept));
  EXPECT_EQ(load_ui_settings(), kept);
  EXPECT_EQ(json::parse(slurp(config_file()))["default_path"], config.default_path);
  fs::remove_all(desktop_folder());
  AppConfig again; // a start that finds its folder gone rewrites the default path and keeps "ui"
  EXPECT_EQ(load_ui_settings(), kept);

  struct Case {
    const char* name;
    json ui;
    UiSettings read;
  };
  // Width and height count only as a pair: 0 by 600 drops both, and {0, 0} means no size was kept.
  // A numeric layout leaves 1000 by 700 in place, but one name that is not text discards the whole
  // widget list. A missing list reads as nullopt, an empty one as an empty vector: no widget was
  // shown.
  const std::vector<Case> cases = {
      {"not an object", json::array({1, 2}), {}},
      {"width alone", {{"width", 1400}}, {}},
      {"size out of range", {{"width", -5}, {"height", 1e12}}, {}},
      {"zero size", {{"width", 0}, {"height", 600}}, {}},
      {"layout not text", {{"width", 1000}, {"height", 700}, {"layout", 3}}, {1000, 700, "", std::nullopt}},
      {"names not all text",
       {{"layout", "Creator"}, {"visible_widgets", json::array({"SceneGraph", 1})}},
       {0, 0, "Creator", std::nullopt}},
      {"unknown keys", {{"theme", "dark"}, {"layout", "Standard Minimal"}}, {0, 0, "Standard Minimal", std::nullopt}},
      {"no widgets shown", {{"visible_widgets", json::array()}}, {0, 0, "", std::vector<std::string>{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spill(config_file(), json{{"default_path", config.default_path}, {"ui", c.ui}}.dump());
    EXPECT_EQ(load_ui_settings(), c.read);
    EXPECT_EQ(AppConfig().default_path, config.default_path);
  }
}

TEST(StartWindowSize, FitsTheMonitor) {
  struct Case {
    const char* name;
    UiSettings kept;
    std::optional<WindowSize> monitor;
    WindowSize opened;
  };
  const UiSettings none;
  const UiSettings kept{1400, 900, "", std::nullopt};
  // Without a usable kept size the window takes 80% of the monitor: 1920 by 1080 gives 1536 by
  // 864. A kept width of 1400 exceeds 1280, so both sides are replaced, 1024 * 0.8 = 819.2 being
  // cut to 819.
  const std::vector<Case> cases = {
      {"fresh start", none, WindowSize{1920, 1080}, {1536, 864}},
      {"kept size", kept, WindowSize{1920, 1080}, {1400, 900}},
      {"kept size larger than the monitor now", kept, WindowSize{1280, 1024}, {1024, 819}},
      {"no monitor known", none, std::nullopt, {800, 600}},
      {"no monitor known, kept size", kept, std::nullopt, {1400, 900}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_window_size(c.kept, c.monitor), c.opened) << c.name;
  }
}

class Panel final : public WidgetInterface {
public:
  using WidgetInterface::WidgetInterface;

protected:
  void run_widgets() override {}
};

// The layout comes back as it was left: its name and the widgets shown, whichever layout they started from;
// names the program no longer has are passed over.
TEST(KeptLayout, ComesBackAsLeft) {
  LayoutManager layouts;
  for (const char* name : {"Camera Move Widget", "Screen Display", "Video Player", "SceneGraph", "Skybox"}) {
    layouts.add_widget(std::make_shared<Panel>(name), "");
  }
  layouts.apply_layout("Creator");
  layouts.get_widget("Video Player")->set_visible(false);
  layouts.get_widget("Skybox")->set_visible(true);
  const UiSettings left = layout_settings(layouts);
  EXPECT_EQ(left.layout, "Creator");
  // The order is that of the add_widget calls, not alphabetical, with the hidden "Video Player"
  // left out.
  const std::vector<std::string> shown{"Camera Move Widget", "Screen Display", "SceneGraph", "Skybox"};
  EXPECT_EQ(left.visible_widgets, shown);

  LayoutManager next;
  for (const char* name : {"Camera Move Widget", "Screen Display", "Video Player", "SceneGraph", "Skybox"}) {
    next.add_widget(std::make_shared<Panel>(name), "");
  }
  next.apply_layout("Standard Minimal");
  // The extra name goes into a copy, so left remains the result to compare with after the restore.
  UiSettings kept = left;
  kept.visible_widgets->push_back("Gone Widget");
  restore_layout(next, kept);
  EXPECT_EQ(next.get_current_layout(), "Creator");
  EXPECT_EQ(layout_settings(next), left);

  // Nothing kept: the layout stays as the program made it.
  restore_layout(next, UiSettings{});
  EXPECT_EQ(layout_settings(next), left);
}

using AppPaths = ProfileTest;

TEST_F(AppPaths, FileNameValidation) {
  struct Case {
    std::string name;
    std::vector<std::string> extensions;
    bool ok;
    std::string message;
  };
  // Matching is case-sensitive, and a bare ".wbrm" counts as having no extension. Each listed
  // extension is followed by a space and "files" is preceded by another, hence the double space.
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

  // The write probe must not overwrite or delete a file the user already has under this name.
  spill(root / "test.txt", "keep me");
  EXPECT_TRUE(has_write_access(root.string()));
  EXPECT_EQ(slurp(root / "test.txt"), "keep me");
  EXPECT_FALSE(has_write_access((root / "nope").string()));

  // Despite its name the function appends "/", and only where it is missing: the second call
  // leaves "/a/b/" as it is.
  std::string folder = "/a/b";
  ensure_trailing_backslash(folder);
  ensure_trailing_backslash(folder);
  EXPECT_EQ(folder, "/a/b/");
  EXPECT_EQ(fs::path(exe_path()).filename(), "app");
}
