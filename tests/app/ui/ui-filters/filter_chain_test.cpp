// Filter chains as JSON and as chain files, over the shipped plug-ins and a real player's video source.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/ui/filter_chain.h"
#include "app/ui/filter_file_popups.h"
#include "tests/app/app_log_capture.h"
#include "tests/app/ui/ui-filters/filter_fixtures.h"

namespace ostrel::kelvo {
namespace {

using nlohmann::json;

// Takes filter chains from a video source to JSON, to a file and back, and checks what survives
// and what is refused. read_text returns a file's bytes with no line-break conversion, and an
// empty string if it cannot be opened. The tests apply a JSON chain to a video, export it with
// filter_chain_to_json, and let the save and load pop-ups do the file part; the load pop-up hands
// its value on through a UIEvent, from which it is taken and applied. The log capture is created
// before the calls whose lines are checked.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A chain exported to a file and imported into another video gives the same filters, in order, with the
// settings their plug-ins wrote; a filter switched off comes back on.
TEST(FilterChainFile, ThreePluginFiltersSurviveExportAndImport) {
  test::ShippedFilters plugins;
  test::RealVideo first;
  test::RealVideo second;
  app_test::AppLogCapture log;

  const json crafted = test::three_filter_chain();
  ASSERT_TRUE(apply_filter_chain(crafted, first.source(), *plugins.creator).applied);
  // Two changes that the export must ignore: a plug-in filter is switched off, and a plain filter
  // is appended.
  test::plugin_filter(first.source(), 1).enabled = false;
  first.source().add_filter(std::make_unique<test::PlainFilter>());
  const json exported = filter_chain_to_json(first.source(), *plugins.creator);
  EXPECT_EQ(exported, crafted) << "plain filters and the enabled switch are not written";

  test::ScratchFolder folder;
  SaveFiltersPopUp save(exported, {});
  save.folder_chosen(folder.str());
  EXPECT_EQ(save.file_name_text(), "video_filters.json");
  ASSERT_TRUE(save.write_file().ok);
  const std::string path = (folder.path / "video_filters.json").string();
  EXPECT_TRUE(log->has_line("Filters saved to file " + path));
  const std::string text = read_text(path);
  // The opening brace and its line break take two characters, so the second line starts at offset
  // 2. It shows an indent of four, with ID first because the JSON object sorts its keys and
  // capitals come before small letters.
  EXPECT_EQ(text.substr(0, 2), "{\n");
  EXPECT_EQ(text.substr(2, text.find('\n', 2) - 2), "    \"ID\": \"Video Filters\",");
  EXPECT_EQ(text.back(), '\n');

  auto event = std::make_shared<UIEvent<json>>();
  LoadFiltersPopUp load(event, {});
  load.path_chosen(path);
  ASSERT_EQ(load.check_load(), nullptr);
  // read_file reports trouble as text, so an empty string means success; the value then waits in
  // the event.
  ASSERT_EQ(load.read_file(), "");
  std::optional<json> value = event->get_future()->take();
  ASSERT_TRUE(value);
  // This filter is not in the file; its absence afterwards shows that the import replaces the
  // chain instead of adding to it.
  second.source().add_filter(std::make_unique<test::PlainFilter>());
  const ChainApplyResult result = apply_filter_chain(*value, second.source(), *plugins.creator);
  EXPECT_TRUE(result.applied);
  EXPECT_TRUE(result.problems.empty());
  EXPECT_TRUE(log->has_line("Video Filters Read"));
  EXPECT_EQ(test::chain_names(second.source()), (std::vector<std::string>{test::chroma, test::crop_1, test::crop_2}));
  EXPECT_TRUE(test::plugin_filter(second.source(), 1).enabled);
  EXPECT_EQ(filter_chain_to_json(second.source(), *plugins.creator), crafted);
}

TEST(FilterChainFile, AChainOfPlainFiltersExportsItsIdAloneAndImportingItEmptiesTheChain) {
  test::ShippedFilters plugins;
  test::RealVideo video;
  app_test::AppLogCapture log;
  video.source().add_filter(std::make_unique<test::PlainFilter>());
  // With nothing to write, the export leaves out the filters key altogether, and such a value
  // still counts as a valid, empty chain.
  const json exported = filter_chain_to_json(video.source(), *plugins.creator);
  EXPECT_EQ(exported, (json{{"ID", "Video Filters"}}));
  EXPECT_TRUE(apply_filter_chain(exported, video.source(), *plugins.creator).applied);
  EXPECT_TRUE(video.source().get_filters().empty());
  EXPECT_TRUE(log->has_line("Video Filters Read"));
}

// Crafted chain files: a value that is no chain changes nothing; an unusable filter entry (a missing key, a
// wrong type, an unknown plug-in, settings the plug-in refuses) is left out and logged, the others load.
TEST(FilterChainFile, CraftedChainsLoadWhatTheyCanAndNeverLoseTheOldChain) {
  const json good = test::entry(test::crop_1, test::crop_settings(1, 2, 30, 20));
  const json chroma = test::entry(test::chroma, test::chroma_settings(1, 2, 3, 4));
  struct Case {
    const char* what;
    json value;
    bool applied;
    std::vector<std::string> chain; // after the load; "?" the plain filter of before
    std::size_t problems;
  };
  // A value that is no object, a wrong ID or a filters value that is no list is refused whole: the
  // old chain stays and one problem is reported. From the missing filters key on, the value is
  // accepted, and each bad entry costs one problem while the good ones load in their order.
  const std::vector<Case> cases = {
      {"an array", json::array({test::three_filter_chain()}), false, {"?", test::crop_2}, 1},
      {"ID in other case", {{"ID", "video filters"}, {"filters", {good}}}, false, {"?", test::crop_2}, 1},
      {"ID a number", {{"ID", 5}, {"filters", {good}}}, false, {"?", test::crop_2}, 1},
      {"no ID", {{"filters", {good}}}, false, {"?", test::crop_2}, 1},
      {"ID with a blank", {{"ID", "Video Filters "}}, false, {"?", test::crop_2}, 1},
      {"filters an object", {{"ID", "Video Filters"}, {"filters", {{"a", good}}}}, false, {"?", test::crop_2}, 1},
      {"no filters", {{"ID", "Video Filters"}}, true, {}, 0},
      {"unknown plug-in", test::chain_of({test::entry("Pluing X", {}), good}), true, {test::crop_1}, 1},
      {"settings key missing",
       test::chain_of({chroma, test::entry(test::crop_1, {{"Top_Left_x", 1}}), good}),
       true,
       {test::chroma, test::crop_1},
       1},
      {"settings of a wrong type",
       test::chain_of(
           {test::entry(test::crop_2, {{"Top_Left_x", "a"}, {"Top_Left_y", 0}, {"Crop_Dim_x", 1}, {"Crop_Dim_y", 1}}),
            test::entry(test::chroma, {{"lower_color", 3}, {"tolerance", 1}}), chroma}),
       true,
       {test::chroma},
       2},
      {"settings null", test::chain_of({test::entry(test::crop_1, nullptr), good}), true, {test::crop_1}, 1},
      {"no flt_data", test::chain_of({json{{"flt_name", test::crop_1}}, good}), true, {test::crop_1}, 1},
      {"flt_name a number", test::chain_of({json{{"flt_name", 7}, {"flt_data", {}}}, good}), true, {test::crop_1}, 1},
      {"entry a string", test::chain_of({json("Crop Filter"), good}), true, {test::crop_1}, 1},
  };
  test::ShippedFilters plugins;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RealVideo video;
    app_test::AppLogCapture log;
    // The chain before the load holds a plain filter and a plug-in filter, so that both kinds are
    // seen to survive a refusal.
    video.source().add_filter(std::make_unique<test::PlainFilter>());
    video.source().add_filter(plugins.creator->create_filter(test::crop_2));
    const ChainApplyResult result = apply_filter_chain(c.value, video.source(), *plugins.creator);
    EXPECT_EQ(result.applied, c.applied);
    EXPECT_EQ(result.problems.size(), c.problems);
    EXPECT_EQ(test::chain_names(video.source()), c.chain);
    EXPECT_EQ(log->has_line("Not a Valid Video Filters File"), !c.applied);
    // One log line per skipped entry: the case with two wrong settings expects 2. A refused value
    // has a problem but skips no entry, so it expects 0.
    EXPECT_EQ(log->count("Video Filter Skipped"), c.applied ? c.problems : 0);
    EXPECT_EQ(describe_problems(result, "f").empty(), c.problems == 0);
  }
}

// A chain of chroma keys is restored without a table for each (they took 64 MiB apiece: 2 GiB for a 3.6 KB file
// of 32), and a chain longer than a chain may hold is refused whole.
TEST(FilterChainFile, KeyersLoadWithoutTheirTablesAndOverlongChainsAreRefused) {
  const auto keyers = [](std::size_t n) {
    std::vector<json> entries;
    for (std::size_t i = 0; i < n; ++i) {
      entries.push_back(test::entry(test::chroma, test::chroma_settings(0, 255, static_cast<unsigned>(i), 10)));
    }
    return test::chain_of(std::move(entries));
  };
  struct Case {
    std::size_t filters;
    bool applied;
  };
  // Both sides of the limit are tried: max_chain_filters loads and one more is refused. The case
  // of 32 holds just while the limit is below 32.
  const Case cases[] = {{8, true}, {max_chain_filters, true}, {max_chain_filters + 1, false}, {32, false}};
  test::ShippedFilters plugins;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters);
    test::RealVideo video;
    app_test::AppLogCapture log;
    video.source().add_filter(plugins.creator->create_filter(test::crop_2));
    ::testing::internal::CaptureStdout();
    // The capture covers this one call, and reading it back ends it, which must happen before the
    // next round starts a new one. The absence of the searched text is taken as the sign that no
    // table was built.
    const ChainApplyResult result = apply_filter_chain(keyers(c.filters), video.source(), *plugins.creator);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Generate LUT"), std::string::npos);
    EXPECT_EQ(result.applied, c.applied);
    if (c.applied) {
      EXPECT_TRUE(result.problems.empty());
      EXPECT_EQ(test::chain_names(video.source()), std::vector<std::string>(c.filters, test::chroma));
    } else {
      const std::string refusal = "Video Filters File lists " + std::to_string(c.filters) + " filters, more than the " +
                                  std::to_string(max_chain_filters) + " a chain may hold";
      EXPECT_EQ(result.problems, std::vector<std::string>{refusal});
      EXPECT_TRUE(log->has_line(refusal));
      // The old filter is still the whole chain: an overlong list is not loaded up to the limit
      // and then cut.
      EXPECT_EQ(test::chain_names(video.source()), std::vector<std::string>{test::crop_2});
    }
  }
}

// "Load From File" hands on the file's first JSON value; a file that is no JSON completes nothing.
TEST(FilterChainFile, ReadingAFileThatIsNoJsonCompletesNothing) {
  test::ScratchFolder folder;
  const auto write = [&](const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // its path is handed back for reading.
    std::ofstream(folder.path / name, std::ios::binary) << text;
    return (folder.path / name).string();
  };
  auto event = std::make_shared<UIEvent<json>>();
  LoadFiltersPopUp load(event, {});
  load.path_chosen(write("bad.json", "{\"ID\": \"Video Filters\", "));
  EXPECT_EQ(load.read_file(), (folder.path / "bad.json").string() + " is not a filter-chain file");
  EXPECT_FALSE(event->get_future()->is_ready());
  load.path_chosen(write("two.json", "{\"ID\": \"Video Filters\"} trailing words"));
  EXPECT_EQ(load.read_file(), "");
  EXPECT_EQ(event->get_future()->take(), (json{{"ID", "Video Filters"}}));
}

// A chain file that cannot be written is reported, never logged as saved.
TEST(FilterChainFile, AFailedWriteIsReportedAndNotLoggedAsSaved) {
  test::ScratchFolder folder;
  // A folder already has the target's name, so opening it as a file for writing fails whatever the
  // user's rights are.
  std::filesystem::create_directory(folder.path / "video_filters.json");
  app_test::AppLogCapture log;
  SaveFiltersPopUp save(test::three_filter_chain(), {});
  save.folder_chosen(folder.str() + "/");
  // The folder was given with a trailing slash, and the path still has a single one.
  EXPECT_EQ(save.target_path(), folder.str() + "/video_filters.json");
  const FileWriteResult written = save.write_file();
  EXPECT_FALSE(written.ok);
  EXPECT_FALSE(log->contains("Filters saved to file"));
  EXPECT_TRUE(log->contains("Filters Not Saved"));
}

} // namespace
} // namespace ostrel::kelvo
