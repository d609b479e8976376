// The plug-in manager against fixture libraries (good, broken in each way
// the factory can fail) and the three shipped filter plug-ins.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/plugin_host/plugin_manager.h"
#include "support/log_capture.h"
#include "tests/app/plugin_folder.h"

namespace {

using namespace ostrel;
using app_test::PluginFolder;
using app_test::ProbeView;
using kelvo::PluginManager;
using test_support::LogCapture;

TEST(PluginManager, OnlyLowerCaseSharedObjectsAreLibraries) {
  struct Case {
    const char* path;
    bool library;
  };
  for (const Case& c : {Case{"a.so", true}, Case{"dir.d/x.so", true}, Case{"b.SO", false}, Case{"c.txt", false},
                        Case{"libx.so.1", false}, Case{".so", false}, Case{"so", false}, Case{"a.so/", false}}) {
    EXPECT_EQ(PluginManager::is_dll(c.path), c.library) << c.path;
  }
}

// One broken plug-in never keeps the others from loading: a factory that
// throws, one that makes nothing, a "create" that gives no factory and a
// library without "create" are each logged, freed and skipped.
TEST(PluginManager, BrokenPluginsAreSkippedAndTheOthersLoad) {
  PluginFolder folder;
  for (const char* name : {"good_a", "throwing", "null_plugin", "null_factory", "no_create"}) {
    folder.add_fixture(name);
  }
  folder.add_shipped_three();
  folder.add_fixture("good_b", "upper.SO");
  folder.add_text("notes.txt");
  folder.add_text("corrupt.so");

  LogCapture plugin_log("TBasePlugin");
  LogCapture dll_log("utilities");
  PluginManager manager;
  const auto names = manager.load_folder(folder.path);

  const std::vector<std::string> expected{"Crop Plugin 1", "Crop Plugin 2", "Fixture A", "Chroma Plugin 3"};
  EXPECT_EQ(names, expected); // file-name order: edgecut, edgecut_2, good_a, keyshade_3
  EXPECT_EQ(manager.plugin_names(), expected);
  EXPECT_EQ(manager.plugins().size(), 4u);

  const std::string dir = folder.path.string();
  EXPECT_TRUE(plugin_log.has_line("Plugin " + dir + "/throwing.so Skipped: fixture factory failed"));
  EXPECT_TRUE(plugin_log.has_line("Plugin " + dir + "/null_plugin.so Skipped: the factory made no plug-in"));
  EXPECT_TRUE(plugin_log.has_line("Plugin " + dir + "/null_factory.so Skipped: create gave no factory"));
  EXPECT_TRUE(plugin_log.has_line("Added Dll " + dir + "/good_a.so"));
  EXPECT_TRUE(plugin_log.has_line("Added Plugin Fixture A"));
  EXPECT_FALSE(plugin_log.contains("upper.SO"));
  EXPECT_FALSE(plugin_log.contains("notes.txt"));
  // The loader's own reasons for the corrupt file and the missing export.
  EXPECT_TRUE(dll_log.contains("DLL Error 126"));
  EXPECT_TRUE(dll_log.contains("corrupt.so"));
  EXPECT_TRUE(dll_log.contains("DLL Error 127"));
  EXPECT_TRUE(dll_log.contains("create"));

  // The skipped libraries are no longer loaded.
  for (const char* name : {"throwing.so", "null_plugin.so", "null_factory.so", "no_create.so"}) {
    EXPECT_EQ(dlopen((folder.path / name).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << name;
  }
}

TEST(PluginManager, SingleLoadsReportWhatTheyCouldNotLoad) {
  PluginFolder folder;
  LogCapture log("TBasePlugin");
  PluginManager manager;
  const auto text = folder.add_text("readme.txt");
  EXPECT_EQ(manager.load_plugin(text), std::nullopt);
  EXPECT_TRUE(log.has_line("No DLL " + text.string()));
  EXPECT_EQ(manager.load_plugin(folder.path / "missing.so"), std::nullopt);
  EXPECT_EQ(manager.load_plugin(text / "inside.so"), std::nullopt); // a path through a plain file
  EXPECT_EQ(manager.load_plugin(folder.add_fixture("good_a")), "Fixture A");

  EXPECT_TRUE(manager.load_folder(folder.path / "absent").empty());
  EXPECT_TRUE(log.has_line("No Dir " + (folder.path / "absent").string()));
  EXPECT_EQ(manager.plugin_names(), std::vector<std::string>{"Fixture A"});
}

TEST(PluginManager, FindsTheFirstOfTwoSameNamedPlugins) {
  PluginFolder folder;
  folder.add_fixture("good_a", "a_first.so");
  folder.add_fixture("good_a", "b_second.so");
  LogCapture log("TBasePlugin");
  PluginManager manager;
  EXPECT_EQ(manager.load_folder(folder.path), (std::vector<std::string>{"Fixture A", "Fixture A"}));
  const auto held = manager.plugins();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_NE(held[0], held[1]);
  EXPECT_EQ(manager.find_plugin("Fixture A"), held[0]);

  try {
    manager.find_plugin("Fixture");
    ADD_FAILURE() << "a name prefix matched";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Plugin Fixture not found");
  }
  EXPECT_TRUE(log.has_line("Plugin Fixture not found"));
}

// Plug-in objects go first, each while its library is still loaded; release
// keeps the libraries, unload frees them.
TEST(PluginManager, ReleaseKeepsTheLibrariesAndUnloadFreesThem) {
  PluginFolder folder;
  const auto a = folder.add_fixture("good_a");
  const auto other = folder.add_fixture("other_kind");
  ProbeView probe_a(a);
  ProbeView probe_other(other);
  LogCapture log("TBasePlugin");
  {
    PluginManager manager;
    manager.load_folder(folder.path);
    EXPECT_EQ(probe_a->plugins_alive, 1);
    EXPECT_EQ(probe_other->plugins_alive, 1);

    manager.release_plugins();
    EXPECT_EQ(probe_a->plugins_alive, 0);
    EXPECT_EQ(probe_other->plugins_alive, 0);
    EXPECT_TRUE(manager.plugin_names().empty());
    EXPECT_THROW(manager.find_plugin("Fixture A"), std::invalid_argument);
    EXPECT_TRUE(log.has_line("Unload Plugin Fixture A"));
    EXPECT_TRUE(log.has_line("Unload Plugin Fixture Other"));
    manager.release_plugins(); // nothing left to release
    EXPECT_EQ(log.line_count("Unload Plugin Fixture A"), 1u);

    manager.load_plugin(a);
    EXPECT_EQ(probe_a->plugins_alive, 1);
  } // the destructor unloads everything
  EXPECT_EQ(probe_a->plugins_alive, 0);
  EXPECT_EQ(log.line_count("Unload all Dlls"), 1u);
}

} // namespace
