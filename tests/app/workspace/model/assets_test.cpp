// The assets manager's stores: textures kept by the store, players and
// streamers in the media registry and its play-stream mix.

#include <gtest/gtest.h>

#include <algorithm>

#include "../../media_assets/test_creators.h"
#include "app/workspace/model/assets_manager.h"
#include "app/workspace/store/device_stores.h"
#include "app/workspace/store/material_operations.h"
#include "backend/device/device_context.h"
#include "backend/device/resource_handles.h"
#include "model_fixture.h"

namespace model_test {
namespace {

using namespace ostrel::kelvo;

// Which players and streamers the mix holds right now.
class RecordingMix final : public IPlayStreamMix {
public:
  std::shared_ptr<media::IMediaPlayer> add_player(std::string_view,
                                                  const std::shared_ptr<media::IMediaPlayer>& player) override {
    // Hands back the pointer it was given, so a player returned by the store can be compared
    // directly with the entries kept here.
    players.push_back(player);
    return player;
  }
  std::shared_ptr<media::IMediaStreamer> add_streamer(std::string_view,
                                                      const std::shared_ptr<media::IMediaStreamer>& streamer) override {
    streamers.push_back(streamer);
    return streamer;
  }
  // std::erase drops every equal pointer and does nothing when there is none. A player added twice
  // would be gone after one call.
  void remove_player(const std::shared_ptr<media::IMediaPlayer>& player) override { std::erase(players, player); }
  void remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) override {
    std::erase(streamers, streamer);
  }
  void clear() override {
    players.clear();
    streamers.clear();
  }
  bool is_audio_output_enabled() override { return false; }
  void set_audio_output_enabled(bool) override {}

  // Strong references in order of adding, duplicates included. A player stays alive as long as it
  // is listed here, so the tests check the content of the vector rather than the lifetime of the
  // player.
  std::vector<std::shared_ptr<media::IMediaPlayer>> players;
  std::vector<std::shared_ptr<media::IMediaStreamer>> streamers;
};

// A sink without streams: both counts are 0 and both stream getters return null for any index. It
// gives the registry and the streamers an object to hold without any output behind it.
class SilentSink final : public media::IMediaSink {
public:
  int video_stream_count() override { return 0; }
  int audio_stream_count() override { return 0; }
  std::shared_ptr<media::IVideoSinkStream> get_video_stream(unsigned) override { return nullptr; }
  std::shared_ptr<media::IAudioSinkStream> get_audio_stream(unsigned) override { return nullptr; }
  std::vector<int> get_sink_types() override { return {1}; }
  // Takes any value without checking it and reports success; get_state returns the last one set.
  bool set_state(const int& value) override {
    state = value;
    return true;
  }
  int get_state() override { return state; }
  int state = 2;
};

class Assets : public ModelTest {
protected:
  // The base SetUp runs first because the next lines use the backend's device and library(). After
  // that each object is built from the ones before it: operations from the material store, the
  // manager from operations and the media registry.
  void SetUp() override {
    ModelTest::SetUp();
    stores = std::make_unique<DevObjStores>(*backend::get_backend()->device, library());
    operations = std::make_unique<MaterialOperations>(library(), *backend::get_backend()->device, stores->materials);
    auto owned_mix = std::make_unique<RecordingMix>();
    // The raw pointer has to be taken before the move, which leaves owned_mix null. From then on
    // media owns the mix, and the tests only look into it through this pointer.
    mix = owned_mix.get();
    media.set_play_stream_mix(std::move(owned_mix));
    manager = std::make_unique<assets::AssetsManager>(
        materials, std::make_unique<assets::WorkspaceMaterials<MaterialOperations>>(*operations), media, filters);
  }
  // Takes things down in reverse order of building. The explicit resets matter because the
  // members' own destructors run only after TearDown, when the base has already finished its part,
  // while the stores were built on the backend's device.
  void TearDown() override {
    manager.reset();
    operations.reset();
    stores.reset();
    ModelTest::TearDown();
  }

  // Registers a fresh source in the "Test Source" category, which is the key the tests use to
  // count what is left. Registration comes before add_player, since a player of an unregistered
  // source is not listed.
  std::shared_ptr<media::IMediaSource> registered_source(const std::string& name) {
    auto source = std::make_shared<test::QuietSource>();
    media.sources().add("Test Source", MSourceType{source, name, "test", false, {}});
    return source;
  }
  std::shared_ptr<media::IMediaSink> registered_sink(const std::string& name) {
    auto sink = std::make_shared<SilentSink>();
    media.sinks().add("Test Sink", MSinkType{sink, name, "test", {}});
    return sink;
  }

  MediaAssets media;
  RecordingMix* mix = nullptr;
  // Given a function rather than a reference, because this member is initialised when the fixture
  // is constructed, before SetUp has run.
  MaterialProvider materials{[]() -> backend::MaterialManager& { return backend::get_backend()->materials; }};
  VideoFilterParserManager filters;
  std::unique_ptr<DevObjStores> stores;
  std::unique_ptr<MaterialOperations> operations;
  std::unique_ptr<assets::AssetsManager> manager;
};

TEST_F(Assets, TexturesAreListedUntilRemoved) {
  assets::ITextureStore& textures = manager->get_texture_store();
  const std::string file = (temp_dir() / "grain.png").string();
  utils::Image picture({2, 3}, utils::pixel::rgba8);
  std::fill(picture.data.begin(), picture.data.end(), 200);
  utils::write_png(file, picture);

  // The same file under two names gives two separate textures; entries are not merged by path.
  textures.import_texture(file, "Grain A");
  textures.import_texture(file, "Grain B");
  EXPECT_TRUE(log.contains("info Import Texture Pending"));
  auto listed = textures.list_textures();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]->name, "Grain A");
  EXPECT_EQ(listed[0]->views.front().meta.size, (utils::ImgSize{2, 3}));
  // Adding a listed texture again makes a second entry for it, so the store holds three. The
  // single removal takes both entries of "Grain A" and leaves only "Grain B".
  textures.add_texture(listed[0]);
  textures.remove_texture(listed[0]);
  ASSERT_EQ(textures.list_textures().size(), 1u) << "every entry of the removed texture goes";
  EXPECT_EQ(textures.list_textures().front(), listed[1]);

  EXPECT_THROW(textures.import_texture((temp_dir() / "missing.png").string(), "Gone"), std::runtime_error);
  EXPECT_EQ(textures.list_textures().size(), 1u);

  // A try block instead of EXPECT_THROW, so that the exact message can be compared as well as the
  // type. ADD_FAILURE covers the case where nothing is thrown.
  try {
    textures.create_cube_texture("Sky", {});
    ADD_FAILURE() << "no faces must fail";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  utils::Image face({2, 2}, utils::pixel::rgba8);
  auto cube = textures.create_cube_texture("Sky", std::vector<utils::Image>(6, face));
  ASSERT_TRUE(cube);
  EXPECT_EQ(textures.list_textures().size(), 1u) << "cube maps are not listed";
  EXPECT_TRUE(manager->get_mesh_store().list_meshes().empty());
}

TEST_F(Assets, ImportedTexturesAreUploadedBottomRowFirst) {
  const std::string file = (temp_dir() / "rows.png").string();
  utils::Image picture({1, 2}, utils::pixel::rgba8);
  // One pixel wide and two high, four bytes per pixel: bytes 0 to 3 are the top row, 4 to 7 the
  // bottom row. The read-back below expects these two groups swapped, blue first.
  picture.data = {255, 0, 0, 255, 0, 0, 255, 255}; // red above blue
  utils::write_png(file, picture);
  manager->get_texture_store().import_texture(file, "Rows");
  auto texture = manager->get_texture_store().list_textures().front();
  const auto rows = backend::get_backend()->device->create_immediate_context()->read_sub_texture(texture->views[0],
                                                                                                 {0, 0, 0}, 1, 2, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->data, (std::vector<unsigned char>{0, 0, 255, 255, 255, 0, 0, 255}));
}

TEST_F(Assets, MaterialsGoThroughTheWorkspace) {
  assets::IMaterialStore& store = manager->get_material_store();
  store.create_material("Wood");
  ASSERT_EQ(stores->materials.size(), 1u);
  const auto listed = store.list_materials();
  // The list has one entry more than the workspace's own store, and the new material sits at index
  // 1. The handles are weak, so they must be locked for reading, and a rename shows through the
  // handle already held.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].lock()->name, "Wood");
  store.rename_material(listed[1], "Oak");
  EXPECT_EQ(listed[1].lock()->name, "Oak");
  store.remove_material(listed[1]);
  EXPECT_EQ(stores->materials.size(), 0u);
}

TEST_F(Assets, RemovedPlayersLeaveTheMixAtOnce) {
  assets::IPlayerStore& players = manager->get_player_store();
  auto camera = registered_source("Cam");
  auto clip = registered_source("Clip");
  auto cam_player = players.add_player("Cam", camera, true);
  auto clip_player = players.add_player("Clip", clip, false);
  EXPECT_TRUE(log.contains("info Video Player Add in Store Cam"));
  ASSERT_EQ(players.list_players().size(), 2u);
  EXPECT_EQ(players.list_players()[1].endpoint.lock(), clip);
  EXPECT_EQ(players.player_name(clip_player.get()), "Clip");
  EXPECT_EQ(mix->players.size(), 2u);

  // Removes the player alone: it leaves the mix during the call, while both sources stay
  // registered.
  players.remove_player(cam_player);
  EXPECT_EQ(mix->players, (std::vector<std::shared_ptr<media::IMediaPlayer>>{clip_player}));
  EXPECT_EQ(media.sources().get("Test Source").size(), 2u) << "the source stays";
  // The test still holds cam_player, so the raw pointer is valid although the store no longer
  // knows it. An unknown player gives an empty name and an error in the log, not an exception.
  EXPECT_EQ(players.player_name(cam_player.get()), "");
  EXPECT_TRUE(log.contains("error No Name found for Media Player "));

  // Unlike remove_player, this also unregisters the source, so the category goes from two entries
  // to one.
  players.remove_player_and_source(clip_player);
  EXPECT_TRUE(mix->players.empty());
  EXPECT_TRUE(players.list_players().empty());
  EXPECT_EQ(media.sources().get("Test Source").size(), 1u);
  EXPECT_TRUE(log.contains("info Source Clip Removed"));
}

TEST_F(Assets, PlayerOfAGoneOrUnknownSource) {
  assets::IPlayerStore& players = manager->get_player_store();
  auto unknown = std::make_shared<test::QuietSource>();
  // With an unregistered source the caller still gets a usable pointer, but the store only logs a
  // warning and lists nothing.
  auto stray = players.add_player("Stray", unknown, false);
  EXPECT_TRUE(stray);
  EXPECT_TRUE(log.contains("warning Media Player Stray Not Add in Assets"));
  EXPECT_TRUE(players.list_players().empty());

  auto player = players.add_player("Cam", registered_source("Cam"), false);
  // Unregisters the source behind the store's back. "Cam" is the only entry, as the unknown source
  // was never added. The combined removal must then still drop the player, without reporting a
  // removed source.
  media.sources().remove(media.sources().get("Test Source").front().source);
  players.remove_player_and_source(player);
  EXPECT_FALSE(log.contains("Source Cam Removed"));
  EXPECT_TRUE(log.contains("info Player removed from Assets"));
  EXPECT_TRUE(players.list_players().empty());
}

TEST_F(Assets, RemovedStreamersLeaveTheMixAtOnce) {
  assets::IStreamerStore& streamers = manager->get_streamer_store();
  auto file = registered_sink("File");
  auto vcam = registered_sink("VCam");
  auto file_streamer = streamers.add_streamer("File", file);
  auto vcam_streamer = streamers.add_streamer("VCam", vcam);
  ASSERT_EQ(streamers.list_streamers().size(), 2u);
  EXPECT_EQ(streamers.list_streamers()[0].name, "File");
  EXPECT_EQ(mix->streamers.size(), 2u);

  streamers.remove_streamer(file_streamer);
  EXPECT_EQ(mix->streamers, (std::vector<std::shared_ptr<media::IMediaStreamer>>{vcam_streamer}));
  EXPECT_EQ(media.sinks().get("Test Sink").size(), 2u);

  streamers.remove_streamer_and_sink(vcam_streamer);
  EXPECT_TRUE(mix->streamers.empty());
  EXPECT_TRUE(log.contains("info Sink VCam Removed"));
  EXPECT_EQ(media.sinks().get("Test Sink").size(), 1u);
  // The sink left is "File", whose streamer was removed earlier without its sink; only the sink of
  // the streamer passed in is unregistered.
  EXPECT_EQ(media.sinks().get("Test Sink").front().sink, file);
}

} // namespace
} // namespace model_test
