// The registry and its four files.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/media_assets/creators/file_sink_creator.h"
#include "app/media_assets/creators/vcam_sink_creator.h"
#include "app/media_assets/media_assets.h"
#include "test_creators.h"

namespace ostrel::kelvo {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing file shows up as a mismatch in
// the comparison rather than as an exception. Binary mode keeps each byte as written, which the
// byte-for-byte checks depend on.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The parent folders are made first because an output stream creates no directories. The temporary
// stream closes at the end of its statement, so the text is in the file before a following load
// reads it. An existing file is replaced, which lets one test write several versions in turn.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One tag line, a newline, then JSON. Saved as a string inside another JSON file, the newline and
// the quotes have to be escaped, and the save test looks for exactly that form in sinks.json.
const std::string sink_config = "File Media Sink\n"
                                R"({"info":{"a_infos":[{"bit_rate":128000,"sample_rate":48000}],"v_info":)"
                                R"({"bit_rate":4000000,"dimension":{"height":720,"width":1280},"gop":30,)"
                                R"("time_base":{"den":30,"num":1}}},"name":"Recording","url":"/tmp/show.mp4"})";

// Each test gets a new registry and a workspace folder of its own; tests that need content call
// fill() themselves.
class Registry : public ::testing::Test {
protected:
  // Static and given the registry to fill, so a test can prepare a second, empty registry for
  // loading. Call it before load: records are rebuilt by the creator whose name the file gives,
  // and a group with an unknown creator yields nothing. The other helpers count on the test
  // creator and the file sink creator being at index 0.
  static void fill_creators(MediaAssets& assets) {
    assets.source_creators().push_back(std::make_unique<test::TestSourceCreator>());
    assets.sink_creators().push_back(std::make_unique<FileSinkCreator>());
  }

  void SetUp() override {
    // Process id and test name together keep tests that run side by side out of each other's
    // folders.
    folder_ = fs::temp_directory_path() / ("kelvo_media_assets_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a folder left by an aborted run could otherwise feed old
    // files to this test. It also means the folder does not exist when a test starts.
    fs::remove_all(folder_);
    fill_creators(assets_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Two sources, one player, one sink and its streamer.
  void fill() {
    auto& creator = *assets_.source_creators()[0];
    // The description ends in "live", so the test creator sets this record's source_flag; the
    // other two descriptions leave it false.
    auto cam = creator.create("test\nlive", "Cam A", {{"Name", OptionText{"Cam A"}}});
    // The accented letter checks that a path passes through the JSON as UTF-8 in both directions.
    auto clip = creator.create("test\nclip", "Clip", {{"File", OptionFilePath{fs::path("/media/clip é.mp4")}}});
    auto bare = creator.create("test\nbare", "Bare", {});
    assets_.sources().add("Test Source", cam.value);
    assets_.sources().add("Test Source", clip.value);
    assets_.sources().add("Test Source", bare.value);
    // The source has to be registered before its player, since adding an entry for an unknown
    // object returns false; the same order is kept for the sink and its streamer. A failed ASSERT
    // here leaves fill() only, and the calling test carries on.
    ASSERT_TRUE(assets_.players().add("Player A", assets_.create_player(cam.value.source), cam.value.source, true));
    auto sink = assets_.sink_creators()[0]->create(sink_config, "Recording", {});
    ASSERT_TRUE(sink.ok) << sink.error;
    assets_.sinks().add("File Sink", sink.value);
    ASSERT_TRUE(assets_.streamers().add("Rec", assets_.create_streamer(sink.value.sink), sink.value.sink));
  }

  // save and load are given the workspace folder; the JSON files lie in this subfolder of it.
  fs::path media() const { return folder_ / "media_assets"; }

  fs::path folder_;
  MediaAssets assets_;
};

// The comparison is exact, so indentation, key order and the final line break all count. This is a
// raw string: the \n in a config is a backslash and a letter, as JSON writes a line break. The
// properties are a JSON text stored as a string in the outer JSON, hence the escaped quotes, and
// an empty set of properties is written as null, not as an empty list.
const char* const expected_sources = R"({
    "source_group": [
        {
            "src_creator": "Test Source",
            "srcs": [
                {
                    "config": "test\nlive",
                    "name": "Cam A",
                    "properties": "{\"properties\":[{\"key\":\"Name\",\"type\":\"Text\",\"value\":\"Cam A\"}]}"
                },
                {
                    "config": "test\nclip",
                    "name": "Clip",
                    "properties": "{\"properties\":[{\"key\":\"File\",\"type\":\"FilePath\",\"value\":\"/media/clip é.mp4\"}]}"
                },
                {
                    "config": "test\nbare",
                    "name": "Bare",
                    "properties": "{\"properties\":null}"
                }
            ]
        }
    ]
}
)";

// A player is stored by names alone: its own, its source's and that of the source's creator.
// Loading therefore has to rebuild the sources before it can bind the players.
const char* const expected_players = R"({
    "players": [
        {
            "Creator": "Test Source",
            "player_name": "Player A",
            "source_name": "Cam A"
        }
    ]
}
)";

const char* const expected_streamers = R"({
    "streamers": [
        {
            "Creator": "File Sink",
            "sink_name": "Recording",
            "streamer_name": "Rec"
        }
    ]
}
)";

TEST_F(Registry, SavesFourFilesByteForByteAndLoadsThemBack) {
  fill();
  assets_.save(folder_);
  EXPECT_EQ(read_text(media() / "sources.json"), expected_sources);
  EXPECT_EQ(read_text(media() / "players.json"), expected_players);
  EXPECT_EQ(read_text(media() / "streamers.json"), expected_streamers);
  // Only fragments of this file are checked against fixed text; the whole of it is compared
  // further down with what the reloaded registry writes.
  const std::string sinks = read_text(media() / "sinks.json");
  EXPECT_NE(sinks.find(R"("config": "File Media Sink\n{\"info\":{\"a_infos\")"), std::string::npos) << sinks;
  EXPECT_NE(sinks.find(R"("src_creator": "File Sink")"), std::string::npos);

  // A second registry shows that the files alone are enough, with nothing left over from the one
  // that saved them.
  MediaAssets loaded;
  fill_creators(loaded);
  std::vector<std::string> errors;
  // The message arrives as a view, so it is copied into a string to outlast the call.
  ASSERT_TRUE(loaded.load(folder_, [&](std::string_view e) { errors.emplace_back(e); }));
  EXPECT_TRUE(errors.empty());
  const auto files = loaded.to_files();
  EXPECT_EQ(files.sources, expected_sources);
  EXPECT_EQ(files.players, expected_players);
  EXPECT_EQ(files.sinks, sinks);
  EXPECT_EQ(files.streamers, expected_streamers);
  ASSERT_EQ(loaded.players().entries().size(), 1u);
  // players.json holds no flag, so this true cannot have been read from there. The test creator
  // gives the rebuilt source the same value, as its description ends in "live".
  EXPECT_TRUE(loaded.players().entries()[0].source_flag);
  const auto clip = loaded.sources().get("Test Source").at(1);
  EXPECT_EQ(std::get<OptionFilePath>(clip.properties.at("File")).value, fs::path("/media/clip é.mp4"));

  // Loading again gives the same records, not twice as many.
  ASSERT_TRUE(loaded.load(folder_, {}));
  EXPECT_EQ(loaded.sources().get("Test Source").size(), 3u);
  EXPECT_EQ(loaded.to_files().sources, expected_sources);
}

// Saving also deletes: a list that has become empty must take its old file away, or the next load
// would bring the removed player back.
TEST_F(Registry, AnEmptyRegistryWritesNoFileAndRemovedEntriesStayRemoved) {
  assets_.save(folder_);
  EXPECT_TRUE(fs::is_directory(media()));
  EXPECT_TRUE(fs::is_empty(media()));

  fill();
  assets_.save(folder_);
  ASSERT_TRUE(fs::exists(media() / "players.json"));
  // Held in a variable of its own, so the pointer stays valid while its entry is being removed.
  const auto player = assets_.players().entries().at(0).player;
  assets_.players().remove(player);
  assets_.save(folder_);
  EXPECT_FALSE(fs::exists(media() / "players.json"));

  MediaAssets loaded;
  fill_creators(loaded);
  ASSERT_TRUE(loaded.load(folder_, {}));
  EXPECT_TRUE(loaded.players().entries().empty());
}

// The byte 0xff never occurs in valid UTF-8. Saving must neither throw nor drop the record: the
// byte becomes the replacement character U+FFFD, which is EF BF BD in UTF-8, and the three good
// sources and the player come back beside it.
TEST_F(Registry, ANameThatIsNotUtf8IsSavedReplacedAndTheRestWithIt) {
  fill();
  auto& creator = *assets_.source_creators()[0];
  assets_.sources().add("Test Source", creator.create("test", "Bad \xff name", {}).value);
  ASSERT_NO_THROW(assets_.save(folder_));
  MediaAssets loaded;
  fill_creators(loaded);
  ASSERT_TRUE(loaded.load(folder_, {}));
  const auto records = loaded.sources().get("Test Source");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].name, "Cam A");
  EXPECT_EQ(records[3].name, "Bad \xef\xbf\xbd name");
  EXPECT_EQ(loaded.players().entries().size(), 1u);
  // Nothing but finished JSON files may remain in the folder, so a temporary file left by the save
  // would fail here.
  for (const auto& entry : fs::directory_iterator(media())) {
    EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
  }
}

// SetUp removed the folder and nothing was saved, so there is nothing to read. load then returns
// false, yet still clears what was there, so one workspace's entries do not carry over into the
// next.
TEST_F(Registry, LoadingAWorkspaceWithoutMediaFilesEmptiesTheRegistry) {
  fill();
  EXPECT_FALSE(assets_.load(folder_, {}));
  EXPECT_TRUE(assets_.sources().get("Test Source").empty());
  EXPECT_TRUE(assets_.sinks().get("File Sink").empty());
  EXPECT_TRUE(assets_.players().entries().empty());
  EXPECT_TRUE(assets_.streamers().entries().empty());
}

TEST_F(Registry, LoadSkipsWhatCannotBeMadeAndReportsIt) {
  // One group has a creator nobody registered. In the other, "A" is refused with a failed result,
  // "B" throws, and both records named "C" are made, the first with properties that do not parse
  // and the second with one property lacking a value and one of an unknown type.
  write_text(media() / "sources.json", R"({"source_group":[
    {"src_creator":"Unknown","srcs":[{"config":"x","name":"n"}]},
    {"src_creator":"Test Source","srcs":[
      {"config":"fail","name":"A"},
      {"config":"throw","name":"B"},
      {"config":"ok","name":"C","properties":"{not json"},
      {"config":"ok","name":"C","properties":"{\"properties\":[{\"key\":\"P\",\"type\":\"FilePath\"},{\"key\":\"Q\",\"type\":\"Other\",\"value\":\"v\"}]}"}]}]})");
  write_text(media() / "players.json",
             R"({"players":[{"Creator":"Test Source","player_name":"P1","source_name":"C"},
                             {"Creator":"Test Source","player_name":"P2","source_name":"missing"}]})");
  std::vector<std::string> errors;
  ASSERT_TRUE(assets_.load(folder_, [&](std::string_view e) { errors.emplace_back(e); }));
  // The list is exact, which also fixes what passes without a message: the unknown creator's
  // group, the unreadable properties and the player whose source is missing. For an exception the
  // report puts the creator and the record's name in front of the exception's text.
  EXPECT_EQ(errors, (std::vector<std::string>{"Test Source Refused A", "Test Source 'B': Test Source Broke"}));
  const auto records = assets_.sources().get("Test Source");
  ASSERT_EQ(records.size(), 2u);
  // Properties that do not parse cost the record its properties, not its place in the registry.
  EXPECT_TRUE(records[0].properties.empty());
  // "Q" is dropped for its unknown type; "P" stays as a file path that holds no value.
  ASSERT_EQ(records[1].properties.size(), 1u);
  EXPECT_FALSE(std::get<OptionFilePath>(records[1].properties.at("P")).value);
  // Both records are named "C": the player binds to the first.
  ASSERT_EQ(assets_.players().entries().size(), 1u);
  EXPECT_EQ(assets_.players().entries()[0].source.lock(), records[0].source);

  write_text(media() / "sources.json", R"({"source_group":)");
  // A file that does not parse is named in the error.
  try {
    assets_.load(folder_, {});
    // Without this a load that does not throw would skip the handler and the test would pass.
    ADD_FAILURE() << "a sources.json cut short loaded";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find((media() / "sources.json").string()), std::string::npos) << error.what();
  }
}

// A record, group or entry that cannot be read loses itself only, and the report names its file and place.
TEST_F(Registry, ADamagedRecordLosesOnlyItself) {
  // Places the given record between the good "A" and "B", as record 1 of group 0, counting from
  // zero. With "7" the list is A, 7, B. A second group must bring its own leading comma; an empty
  // string adds none.
  const auto sources_with = [](const std::string& group, const std::string& other_group) {
    return R"({"source_group":[{"src_creator":"Test Source","srcs":[{"config":"ok","name":"A"},)" + group +
           R"(,{"config":"ok","name":"B"}]})" + other_group + "]}";
  };
  // One player on each good source, so a count of two shows that both neighbours of the damaged
  // record can still be bound.
  const std::string good_players = R"({"players":[{"Creator":"Test Source","player_name":"PA","source_name":"A"},)"
                                   R"({"Creator":"Test Source","player_name":"PB","source_name":"B"}]})";
  // The parts must occur in the message in the order listed, after the path of the named file.
  struct Case {
    const char* what;
    std::string sources, players;
    std::string file;
    std::vector<std::string> parts;
    std::size_t players_loaded;
  };
  // Where the damage is in a second group or in the players, the middle record is a good "C", so
  // each case has just one fault and must give just one report.
  const Case cases[] = {
      {"source without config",
       sources_with(R"({"name":"X"})", ""),
       good_players,
       "sources.json",
       {"record 1 of group 0 \"Test Source\"", "\"X\"", "config"},
       2},
      {"source without name",
       sources_with(R"({"config":"ok"})", ""),
       good_players,
       "sources.json",
       {"record 1 of group 0", "name"},
       2},
      {"source whose config is a number",
       sources_with(R"({"config":5,"name":"X"})", ""),
       good_players,
       "sources.json",
       {"record 1 of group 0", "string"},
       2},
      {"source that is no object", sources_with("7", ""), good_players, "sources.json", {"record 1 of group 0"}, 2},
      {"group without src_creator",
       sources_with(R"({"config":"ok","name":"C"})", R"(,{"srcs":[]})"),
       good_players,
       "sources.json",
       {"group 1", "src_creator"},
       2},
      {"srcs an object",
       sources_with(R"({"config":"ok","name":"C"})", R"(,{"src_creator":"Test Source","srcs":{}})"),
       good_players,
       "sources.json",
       {"group 1", "\"srcs\" is not a list"},
       2},
      {"player without Creator",
       sources_with(R"({"config":"ok","name":"C"})", ""),
       R"({"players":[{"player_name":"P","source_name":"A"},)"
       R"({"Creator":"Test Source","player_name":"PB","source_name":"B"}]})",
       "players.json",
       {"entry 0", "Creator"},
       1},
      {"players a number",
       sources_with(R"({"config":"ok","name":"C"})", ""),
       R"({"players":5})",
       "players.json",
       {"\"players\" is not a list"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(media() / "sources.json", c.sources);
    write_text(media() / "players.json", c.players);
    std::vector<std::string> errors;
    // All cases share one registry: both files are rewritten and each load replaces what the case
    // before left behind.
    ASSERT_NO_THROW(assets_.load(folder_, [&](std::string_view e) { errors.emplace_back(e); }));
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so the message has to begin
    // with the file's full path.
    EXPECT_EQ(errors[0].rfind((media() / c.file).string(), 0), 0u) << errors[0];
    std::size_t at = 0;
    for (const std::string& part : c.parts) {
      // Each search starts where the previous part was found, which is what enforces the order.
      at = errors[0].find(part, at);
      ASSERT_NE(at, std::string::npos) << part << " in " << errors[0];
    }
    std::vector<std::string> names;
    for (const auto& record : assets_.sources().get("Test Source")) {
      names.push_back(record.name);
    }
    // Only the ends are compared, as the middle holds "C" in some cases and nothing in others.
    EXPECT_EQ(names.front(), "A");
    EXPECT_EQ(names.back(), "B");
    EXPECT_EQ(assets_.players().entries().size(), c.players_loaded);
  }
}

// Records are looked up by the source object, not by name. An unknown object makes find throw, add
// return false and update do nothing.
TEST_F(Registry, RecordsAreFoundByObjectAndEntriesNeedARegisteredObject) {
  fill();
  auto& sources = assets_.sources();
  const auto cam = sources.get("Test Source").at(0);
  EXPECT_EQ(sources.find(cam.source).name, "Cam A");
  const auto stranger = std::make_shared<test::QuietSource>();
  EXPECT_THROW(sources.find(stranger), std::runtime_error);
  EXPECT_FALSE(assets_.players().add("P", assets_.create_player(stranger), stranger, false));
  EXPECT_TRUE(sources.get("No Creator").empty());

  MSourceType renamed = cam;
  renamed.name = "Cam B";
  sources.update(cam.source, renamed);
  // The stranger has no record, so this call must pass without an exception and without adding
  // one.
  sources.update(stranger, renamed);
  EXPECT_EQ(sources.find(cam.source).name, "Cam B");

  for (const auto& record : sources.get("Test Source")) {
    sources.remove(record.source);
  }
  // The creator's name stays listed after its last record has gone.
  EXPECT_EQ(sources.creator_names(), (std::vector<std::string>{"Test Source"}));
  // The player bound to a removed source stays until its caller removes it.
  EXPECT_EQ(assets_.players().entries().size(), 1u);
}

// Seeds of the registry's fuzz harness, written by the registry itself:
// KELVO_SEED_DIR=fuzz/corpus/media_assets test_media_assets --gtest_also_run_disabled_tests --gtest_filter='*Seeds'
TEST_F(Registry, DISABLED_WritesTheFuzzSeeds) {
  const char* dir = std::getenv("KELVO_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  fill();
  auto vcam = std::make_unique<VCamSink>();
  auto cam = vcam->create(R"({"Resolution":"640 X 480"})", "Side", {{"Name", OptionText{"VCam"}}});
  assets_.sinks().add("VCam Sink", cam.value);
  const auto files = assets_.to_files();
  // A string built from the literal "\0" would be empty; this form really holds one zero byte.
  const std::string nul(1, '\0');
  // The four texts are told apart by position: sources, players, sinks, streamers. The seed with
  // sinks therefore starts with two separators, which leave the first two places empty, and the
  // one with sources stops after the second place.
  write_text(fs::path(dir) / "full", files.sources + nul + files.players + nul + files.sinks + nul + files.streamers);
  write_text(fs::path(dir) / "sinks_only", nul + nul + files.sinks + nul + files.streamers);
  write_text(fs::path(dir) / "sources_only", files.sources + nul + files.players);
}

} // namespace
} // namespace ostrel::kelvo
