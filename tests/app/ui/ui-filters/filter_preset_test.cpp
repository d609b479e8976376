// Filter presets: the preset folder's listing, saving the chains of all video objects, and loading them back.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/ui/filter_chain.h"
#include "app/ui/filter_preset_popups.h"
#include "tests/app/app_log_capture.h"
#include "tests/app/ui/ui-filters/filter_fixtures.h"
#include "tests/engine/fake_media.h"
#include "tests/engine/fake_renderer.h"

namespace ostrel::kelvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads in binary mode so line ends arrive untranslated, which the check for a compact file relies
// on. A file that cannot be opened gives an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FilterPresets, TheListShowsEveryEntryOfThePresetFolderByItsStem) {
  test::ScratchFolder base;
  app_test::AppLogCapture log;
  // The scratch folder has no "filter_presets" yet; that gives an empty list and a log line, not
  // an exception.
  EXPECT_TRUE(LoadPresetUI({}, base.str()).presets().empty());
  EXPECT_TRUE(log->has_line("No Directory at " + base.str() + "/filter_presets"));

  // A subfolder is listed like a file, and its label also loses what follows the last dot: "sub.d"
  // becomes "sub".
  fs::create_directories(base.path / "filter_presets" / "sub.d");
  std::ofstream(base.path / "filter_presets" / "evening.json") << "[]";
  std::ofstream(base.path / "filter_presets" / "notes.txt") << "x";
  std::vector<std::string> labels;
  const LoadPresetUI listing({}, base.str());
  for (const std::string& path : listing.presets()) {
    // rfind with position 0 is a prefix test: each listed path is the full one, under the preset
    // folder.
    EXPECT_EQ(path.rfind(base.str() + "/filter_presets/", 0), 0U) << path;
    labels.push_back(LoadPresetUI::preset_label(path));
  }
  // Directory iteration has no fixed order, so the labels are sorted before the comparison.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"evening", "notes", "sub"}));
}

// Three video objects, two of them named alike, and one whose player has no video.
class PresetScene : public ::testing::Test {
protected:
  // Gives the two "Wall" objects different chains, one crop against chroma plus crop, so a test
  // can tell which element was loaded. "Floor" starts without filters. The order in `objects` is
  // the order of the saved elements and decides which "Wall" counts as the first.
  PresetScene() {
    walls[0] = test::video_object(scene, "Wall", videos[0].player);
    walls[1] = test::video_object(scene, "Wall", videos[1].player);
    floor = test::video_object(scene, "Floor", videos[2].player);
    silent = test::video_object(scene, "Silent", std::make_shared<ostrel::test::FakeMediaPlayer>());
    objects = {walls[0], walls[1], floor, silent};
    apply_filter_chain(test::chain_of({test::entry(test::crop_1, test::crop_settings(1, 1, 10, 10))}),
                       videos[0].source(), *plugins.creator);
    apply_filter_chain(test::chain_of({test::entry(test::chroma, test::chroma_settings(0, 250, 0, 9)),
                                       test::entry(test::crop_2, test::crop_settings(0, 0, 8, 8))}),
                       videos[1].source(), *plugins.creator);
  }

  // A new pop-up for each call. The creator has to be set before use, since chains are converted
  // to and from JSON through it.
  std::unique_ptr<SavePresetUI> saver() {
    auto popup = std::make_unique<SavePresetUI>(objects, base.str());
    popup->set_filter_creator(plugins.creator);
    return popup;
  }
  // Call this once the preset files are in place, as the tests do, so that the listing includes
  // them.
  std::unique_ptr<LoadPresetUI> loader() {
    auto popup = std::make_unique<LoadPresetUI>(objects, base.str());
    popup->set_filter_creator(plugins.creator);
    return popup;
  }

  // The member order matters: the backend slot must be filled before the scene gets its video
  // objects, and the plug-ins must outlive the filters in the videos' chains, so they are declared
  // first and destroyed last.
  ostrel::test::FakeBackendScope renderer;
  test::ShippedFilters plugins;
  test::RealVideo videos[3];
  engine::Scene scene{{}};
  std::shared_ptr<engine::IGameObject> walls[2];
  std::shared_ptr<engine::IGameObject> floor;
  std::shared_ptr<engine::IGameObject> silent;
  VideoObjects objects;
  test::ScratchFolder base;
};

// Saving writes one compact element per object with video, in list order; loading applies the elements to
// the first object of each name, so the second "Wall" element wins there, and empties the chain of "Floor".
TEST_F(PresetScene, APresetSavesEveryVideoChainAndLoadsThemByName) {
  app_test::AppLogCapture log;
  const FileWriteResult written = saver()->save(objects, base.str(), "evening");
  ASSERT_TRUE(written.ok) << written.message;
  const std::string path = base.str() + "/filter_presets/evening.json";
  EXPECT_TRUE(log->has_line("Preset Saved in Location " + path));
  const std::string text = read_text(path);
  EXPECT_EQ(text.front(), '[');
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const json preset = json::parse(text);
  // Four objects were passed, but "Silent" has no video source and gets no element.
  ASSERT_EQ(preset.size(), 3U);
  EXPECT_EQ(preset[0]["Name"], "Wall");
  EXPECT_EQ(preset[1]["Name"], "Wall");
  // An empty chain is written without a "filters" key, and loading such an element clears the
  // chain.
  EXPECT_EQ(preset[2], (json{{"ID", "Video Filters"}, {"Name", "Floor"}}));

  // Taken before the chains are changed below, since this is what the first "Wall" must hold after
  // loading.
  const json second_wall = filter_chain_to_json(videos[1].source(), *plugins.creator);
  // All three chains are moved away from their saved state, so a load that did nothing would fail
  // the checks that follow.
  apply_filter_chain(json{{"ID", "Video Filters"}}, videos[0].source(), *plugins.creator);
  apply_filter_chain(test::chain_of({test::entry(test::crop_1, test::crop_settings(0, 0, 4, 4))}), videos[1].source(),
                     *plugins.creator);
  apply_filter_chain(test::chain_of({test::entry(test::crop_1, test::crop_settings(0, 0, 4, 4))}), videos[2].source(),
                     *plugins.creator);
  auto load = loader();
  ASSERT_EQ(load->presets().size(), 1U);
  // Nothing was selected explicitly, so the first entry is the default selection; an empty string
  // means that everything loaded.
  EXPECT_EQ(load->load_selected(), "");
  EXPECT_EQ(filter_chain_to_json(videos[0].source(), *plugins.creator), second_wall);
  EXPECT_EQ(test::chain_names(videos[1].source()), (std::vector<std::string>{test::crop_1})) << "not named first";
  EXPECT_TRUE(videos[2].source().get_filters().empty());
}

// Presets that cannot be used keep the editor running; unreadable ones change no chain, and elements that
// cannot be used are left out while the others load.
TEST_F(PresetScene, BadPresetsAreReportedAndKeepTheChains) {
  const fs::path folder = base.path / "filter_presets";
  fs::create_directories(folder / "a_folder");
  std::ofstream(folder / "b_text.json") << "not json";
  std::ofstream(folder / "c_scalar.json") << "12";
  // Four elements: a "Floor" chain with an unknown filter, a bare string, a name that is a number,
  // and one usable "Wall" chain.
  std::ofstream(folder / "d_parts.json")
      << json::array({json{{"ID", "Video Filters"}, {"Name", "Floor"}, {"filters", {test::entry("Pluing X", {})}}},
                      json("Wall"), json{{"ID", "Video Filters"}, {"Name", 3}},
                      json{{"ID", "Video Filters"},
                           {"Name", "Wall"},
                           {"filters", {test::entry(test::crop_2, test::crop_settings(0, 0, 2, 2))}}}})
             .dump();
  auto load = loader();
  std::vector<std::string> paths = load->presets();
  ASSERT_EQ(paths.size(), 4U);
  std::sort(paths.begin(), paths.end());
  // select() takes a position in the pop-up's own unsorted list, while `paths` is a sorted copy,
  // so each path is mapped back to its listed index.
  const auto index_of = [&](const std::string& path) {
    const auto& listed = load->presets();
    return static_cast<std::int32_t>(std::find(listed.begin(), listed.end(), path) - listed.begin());
  };
  const json before = filter_chain_to_json(videos[0].source(), *plugins.creator);
  // Sorted, the first three entries are the folder, the text that is no JSON and the bare number;
  // each must fail as a whole.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(paths[i]);
    load->select(index_of(paths[i]));
    const std::string message = load->load_selected();
    EXPECT_NE(message.find("Nothing loaded."), std::string::npos) << message;
    EXPECT_EQ(filter_chain_to_json(videos[0].source(), *plugins.creator), before);
  }
  load->select(index_of(paths[3]));
  const std::string message = load->load_selected();
  EXPECT_NE(message.find("loaded in part"), std::string::npos) << message;
  EXPECT_NE(message.find("Floor: filter Pluing X is not available"), std::string::npos) << message;
  EXPECT_TRUE(videos[2].source().get_filters().empty()) << "Floor took its chain without the unknown filter";
  // The first "Wall" held one "Crop Filter" until now, so this shows that its chain was replaced
  // although other elements failed.
  EXPECT_EQ(test::chain_names(videos[0].source()), (std::vector<std::string>{test::crop_2}));
  // Only four presets are listed, so index 7 selects nothing and is reported without loading.
  load->select(7);
  EXPECT_EQ(load->load_selected(), "No preset selected");
}

// A preset name can only name a file inside the preset folder; a preset that cannot be written is reported.
TEST_F(PresetScene, PresetNamesStayInThePresetFolderAndFailedWritesAreReported) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // Either kind of slash is refused on every platform. ".." is accepted because the extension is
  // appended to it, giving the plain file name "...json" and no step up.
  for (const Case& c : {Case{"", false}, Case{"a/b", false}, Case{"../up", false}, Case{"..\\up", false},
                        Case{"..", true}, Case{"Abend 2", true}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SavePresetUI::check_preset_name(c.name).empty(), c.accepted);
    // save() has to refuse the same names by itself, not rely on the caller having checked them.
    EXPECT_EQ(saver()->save(objects, base.str(), c.name).ok, c.accepted);
  }
  EXPECT_FALSE(fs::exists(base.path / "up.json"));
  EXPECT_FALSE(fs::exists(base.path / "filter_presets" / ".json"));
  EXPECT_TRUE(fs::exists(base.path / "filter_presets" / "...json"));

  // Created only after the accepted saves above, whose "Preset Saved" lines would otherwise break
  // the check below.
  app_test::AppLogCapture log;
  // A folder that already has the target's name makes the write fail. Its parent exists because
  // the accepted saves created it.
  fs::create_directory(base.path / "filter_presets" / "taken.json");
  EXPECT_FALSE(saver()->save(objects, base.str(), "taken").ok);
  EXPECT_FALSE(log->contains("Preset Saved in Location"));
  // save() creates "filter_presets" when needed, but not the base folder above it; a missing base
  // is logged and fails.
  const FileWriteResult missing = saver()->save(objects, base.str() + "/gone", "x");
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(log->has_line("No Directory at " + base.str() + "/gone"));
}

} // namespace
} // namespace ostrel::kelvo
