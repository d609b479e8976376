// The filter loader and the video-filter creator over fixture libraries and
// the three shipped filter plug-ins.
#include <gtest/gtest.h>

#include <imgui.h>

#include <memory>
#include <stdexcept>

#include "app/plugin_host/flt_creator.h"
#include "app/plugin_host/flt_loader.h"
#include "tests/app/app_log_capture.h"
#include "tests/app/plugin_folder.h"

namespace {

using namespace ostrel;
using app_test::AppLogCapture;
using app_test::PluginFolder;
using app_test::ProbeView;
using kelvo::v_filter::FltLoader;
using kelvo::v_filter::ImGuiHandles;

// A real ImGui context and its allocator functions, as the user interface hands them over.
class HostImGui {
public:
  // ImGui makes a new context current only if there is none, and GetIO reads the current one, so
  // two of these objects must not be alive at the same time.
  HostImGui() : context_(ImGui::CreateContext()) {
    ImGui::GetIO().IniFilename = nullptr; // tests run side by side in one working folder
    // ImGui keeps its allocators in globals and not in the context, so they have to be handed over
    // beside it.
    ImGui::GetAllocatorFunctions(&handles.alloc_func, &handles.free_func, &handles.user_data);
    handles.context = context_;
  }
  ~HostImGui() { ImGui::DestroyContext(context_); }
  // A copy would destroy the same context a second time.
  HostImGui(const HostImGui&) = delete;
  HostImGui& operator=(const HostImGui&) = delete;

  ImGuiHandles handles;

private:
  ImGuiContext* context_;
};

std::vector<std::string> names_of(const std::vector<ostrel::v_filter::FltPlugin*>& plugins) {
  std::vector<std::string> names;
  for (auto* plugin : plugins) {
    names.push_back(plugin->name());
  }
  return names;
}

// Seven libraries lie in the folder: two copies of one fixture, one of another kind, one that
// throws and the three shipped ones. Five of them must end up as filter plug-ins, and the failing
// one must not stop the rest.
TEST(FltLoader, HandsEveryFilterPluginTheHostImGui) {
  PluginFolder folder;
  const auto a = folder.add_fixture("good_a", "a1.so");
  const auto a_again = folder.add_fixture("good_a", "a2.so"); // same plug-in name
  folder.add_fixture("other_kind");
  folder.add_fixture("throwing");
  folder.add_shipped_three();
  ProbeView first(a);
  ProbeView second(a_again);
  HostImGui imgui;
  AppLogCapture log;

  // Declared last, so it is destroyed first, while the context and the folder still exist.
  FltLoader loader(folder.path.string());
  EXPECT_FALSE(loader.is_loaded());
  EXPECT_TRUE(loader.list_plugins().empty());
  loader.load(imgui.handles);
  EXPECT_TRUE(loader.is_loaded());
  EXPECT_TRUE(log->has_line("Load Video Filters from " + folder.path.string()));
  // The plug-in of another kind stays loaded but is no filter plug-in.
  EXPECT_EQ(names_of(loader.list_plugins()),
            (std::vector<std::string>{"Fixture A", "Fixture A", "Crop Plugin 1", "Crop Plugin 2", "Chroma Plugin 3"}));
  // Both same-named plug-ins get the context, not the first one twice.
  for (const ProbeView* probe : {&first, &second}) {
    EXPECT_EQ((*probe)->context, imgui.handles.context);
    // Exactly one call each: handing the context to the first plug-in twice would show as 2 and 0.
    EXPECT_EQ((*probe)->context_calls, 1);
    // The probe stores function pointers as plain void pointers, so the host's are converted the
    // same way before comparing.
    EXPECT_EQ((*probe)->alloc_func, reinterpret_cast<void*>(imgui.handles.alloc_func));
    EXPECT_EQ((*probe)->free_func, reinterpret_cast<void*>(imgui.handles.free_func));
    EXPECT_EQ((*probe)->user_data, imgui.handles.user_data);
  }

  // A second load starts from nothing.
  loader.load(imgui.handles);
  // Two fixtures and three shipped plug-ins again; adding to the old list would give 10.
  EXPECT_EQ(loader.list_plugins().size(), 5u);
  // The first load's instance is gone and one new one lives. The probe's call count runs on
  // through the reload, so it reads 2.
  EXPECT_EQ(first->plugins_alive, 1);
  EXPECT_EQ(first->context_calls, 2);
}

TEST(FltLoader, MissingFolderLoadsNothingAndAnEmptyOneLoadsNone) {
  PluginFolder folder;
  HostImGui imgui;
  AppLogCapture log;
  // A subfolder that is never made. It differs from the empty folder below in that the loader
  // stays unloaded and logs a line.
  const std::string missing = (folder.path / "v_filters").string();
  FltLoader absent(missing);
  absent.load(imgui.handles);
  EXPECT_FALSE(absent.is_loaded());
  EXPECT_TRUE(log->has_line("Plugins Dir " + missing + " Does not exists"));

  FltLoader empty(folder.path.string());
  empty.load(imgui.handles);
  EXPECT_TRUE(empty.is_loaded());
  EXPECT_TRUE(empty.list_plugins().empty());
  // With no plug-ins, listing gives an empty result while creating by name throws.
  kelvo::vid::FltCreator creator(&empty);
  EXPECT_TRUE(creator.list_exec_uis().empty());
  EXPECT_THROW(creator.create_filter("Crop Filter"), std::runtime_error);
}

class FltCreatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The libraries must be in the folder before the load at the end, which is when the loader
    // looks for them.
    folder.add_shipped_three();
    folder.add_fixture("good_a");
    folder.add_fixture("good_b"); // the same panel name as good_a, loaded after it
    loader.load(imgui.handles);
  }

  PluginFolder folder;
  HostImGui imgui;
  FltLoader loader{folder.path.string()};
  // Made while the loader is still empty, since SetUp runs after the members are built. The
  // creator therefore has to ask the loader on use, not at construction.
  kelvo::vid::FltCreator creator{&loader};
};

TEST_F(FltCreatorTest, MakesEachPluginsProductsByPanelName) {
  // Listing keeps duplicates: both fixtures appear under the same panel name, although creating by
  // that name gives only one of them.
  std::vector<std::string> panels;
  for (const auto& panel : creator.list_exec_uis()) {
    panels.push_back(panel->name());
  }
  EXPECT_EQ(panels, (std::vector<std::string>{"Crop Filter", "Crop Filter 2", "Fixture Panel", "Fixture Panel",
                                              "Green Filter RGB 2"}));

  // Product names follow no common pattern, as the green filter's serializer shows, so each is
  // written out instead of built from the panel name.
  struct Names {
    const char* filter;
    const char* serializer;
    const char* deserializer;
  };
  for (const Names& n : {Names{"Crop Filter", "Crop Filter Serializer", "Crop Filter Deserialize"},
                         Names{"Crop Filter 2", "Crop Filter 2 Serializer", "Crop Filter 2 Deserialize"},
                         Names{"Green Filter RGB 2", "Green Filter 3", "Green Filter Deserialize 3"}}) {
    SCOPED_TRACE(n.filter);
    // A new capture for each round, so the line found below belongs to this filter.
    AppLogCapture log;
    const auto filter = creator.create_filter(n.filter);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->name, n.filter);
    EXPECT_NE(filter->filter, nullptr);
    // A new filter starts switched on.
    EXPECT_TRUE(filter->enabled.load());
    EXPECT_TRUE(log->has_line(std::string("Create Filter ") + n.filter));
    EXPECT_EQ(creator.create_serializer(n.filter)->name, n.serializer);
    EXPECT_EQ(creator.create_deserializer(n.filter)->name, n.deserializer);
  }
}

TEST_F(FltCreatorTest, UnknownNamesFailWithoutTheNameInTheMessage) {
  AppLogCapture log;
  // "Crop" begins two of the panel names but equals none, so a match by prefix would be caught
  // here. All three makers must fail alike.
  for (const auto& make : std::vector<std::function<void()>>{[&] { creator.create_filter("Crop"); },
                                                             [&] { creator.create_serializer("Crop"); },
                                                             [&] { creator.create_deserializer("Crop"); }}) {
    try {
      make();
      // Reached only when nothing was thrown; it records a failure and the loop goes on.
      ADD_FAILURE() << "a prefix of a filter name was found";
    } catch (const std::runtime_error& error) {
      // The expected text is the exact message, with its trailing space. The name that was asked
      // for goes only to the log.
      EXPECT_STREQ(error.what(), "Pluing Flt not available ");
    }
  }
  // One line from each of the three makers.
  EXPECT_EQ(log->line_count("Pluing Flt not available Crop"), 3u);
}

// The first loaded of two same-named panels wins; a disabled filter passes the frame unchanged,
// and switching it back on applies it again.
TEST_F(FltCreatorTest, EnabledFlagDecidesWhetherTheFilterRuns) {
  const auto filter = creator.create_filter("Fixture Panel");
  // 4 x 3 pixels of four bytes each make the 48 bytes counted below.
  utils::Image frame({4, 3}, utils::pixel::rgba8);
  // A value unlike the 0x11 that the filter writes, so an untouched frame and a filled one can be
  // told apart.
  std::fill(frame.data.begin(), frame.data.end(), 0x7F);

  filter->enabled = false;
  filter->process(frame);
  EXPECT_EQ(std::count(frame.data.begin(), frame.data.end(), 0x7F), 48);

  filter->enabled = true;
  filter->process(frame);
  EXPECT_EQ(std::count(frame.data.begin(), frame.data.end(), 0x11), 48); // good_a's fill, not good_b's
}

} // namespace
