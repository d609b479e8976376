// The play-stream mix: players join and leave the mixer at once, and streamers are fed in the mix format only.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/media_assets/creators/file_sink_creator.h"
#include "app/media_assets/media_assets.h"
#include "app/media_assets/play_stream_context.h"
#include "test_creators.h"

namespace ostrel::kelvo {
namespace {

// No sound card on the test machines: SDL's dummy driver takes the speakers' place, before any device opens.
const bool dummy_audio = [] { return ::setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();

// A file sink description with one audio stream. Everything but the sample rate is fixed, so two
// sinks made from it differ in audio only by that rate.
std::string sink_config(int sample_rate) {
  return "File Media Sink\n"
         R"({"info":{"a_infos":[{"bit_rate":128000,"sample_rate":)" +
         std::to_string(sample_rate) +
         R"(}],"v_info":{"bit_rate":1000000,"dimension":{"height":48,"width":64},"gop":30,)"
         R"("time_base":{"den":25,"num":1}}},"name":"r","url":"/tmp/kelvo_mix_unused.mp4"})";
}

class PlayStream : public ::testing::Test {
protected:
  // A fatal failure in SetUp skips the test body, so nothing is played if setting the driver
  // variable failed. An SDL driver already chosen in the environment is kept.
  void SetUp() override { ASSERT_TRUE(dummy_audio); }
  media::MediaManager manager_{1};
  DefaultPlayStreamContext mix_{1};
};

TEST_F(PlayStream, ARemovedPlayerLeavesTheMixerAtOnceAndAClearedOneComesBackOnItsOwnBuffer) {
  auto two_streams = manager_.create_media_player(std::make_shared<test::QuietSource>(2));
  auto silent = manager_.create_media_player(std::make_shared<test::QuietSource>(0));
  mix_.add_player("Music", two_streams);
  mix_.add_player("Slides", silent);
  EXPECT_EQ(mix_.player_count(), 2u);
  // The mixer counts audio streams, not players: 2 from the first player and 0 from the silent
  // one.
  EXPECT_EQ(mix_.wrap().mixer().input_count(), 2u);

  mix_.remove_player(two_streams);
  // Removing the player takes out both of its streams in one call; the silent player stays listed.
  EXPECT_EQ(mix_.wrap().mixer().input_count(), 0u);
  EXPECT_EQ(mix_.player_count(), 1u);

  mix_.add_player("Music", two_streams);
  // Remembered before `clear`, so the check below can show that the stream returns on the same
  // buffer and not on a new one.
  const auto buffer = two_streams->get_audio_source(0)->get_output();
  mix_.clear();
  EXPECT_EQ(mix_.wrap().mixer().input_count(), 0u);
  EXPECT_EQ(mix_.player_count(), 0u);
  mix_.add_player("Music", two_streams);
  EXPECT_EQ(two_streams->get_audio_source(0)->get_output(), buffer);
  EXPECT_EQ(mix_.wrap().mixer().input_count(), 2u);
}

TEST_F(PlayStream, StreamersGetTheMixOnlyInTheMixFormat) {
  FileSinkCreator creator;
  auto matching = creator.create(sink_config(48000), "a", {});
  auto other_rate = creator.create(sink_config(44100), "b", {});
  ASSERT_TRUE(matching.ok && other_rate.ok);
  auto fed = manager_.create_media_streamer(matching.value.sink);
  auto refused = manager_.create_media_streamer(other_rate.value.sink);
  mix_.add_streamer("Fed", fed);
  mix_.add_streamer("Refused", refused);
  // 48000 Hz matches the mix and gets a buffer; 44100 Hz gets none, since it is not resampled.
  EXPECT_NE(fed->get_audio_sink(0)->get_buffer(), nullptr);
  EXPECT_EQ(refused->get_audio_sink(0)->get_buffer(), nullptr);
  EXPECT_EQ(mix_.refused_streamers(), 1u);
  // A refused streamer still counts as a member, so 2 streamers are listed while 1 is refused.
  EXPECT_EQ(mix_.streamer_count(), 2u);
  mix_.remove_streamer(fed);
  EXPECT_EQ(mix_.streamer_count(), 1u);
}

TEST_F(PlayStream, AudioOutputSwitchesOnlyOnAChange) {
  EXPECT_TRUE(mix_.is_audio_output_enabled());
  ASSERT_NE(mix_.wrap().play_device(), nullptr);
  EXPECT_TRUE(mix_.wrap().play_device()->is_running());
  mix_.set_audio_output_enabled(false);
  EXPECT_FALSE(mix_.wrap().play_device()->is_running());
  // Repeating the current setting must change nothing, in particular not switch the output back
  // on.
  mix_.set_audio_output_enabled(false);
  EXPECT_FALSE(mix_.is_audio_output_enabled());
  mix_.set_audio_output_enabled(true);
  EXPECT_TRUE(mix_.wrap().play_device()->is_running());
}

TEST(RegistryMix, UpdateRebuildsTheMixFromTheEntriesAndANewMixReplacesTheOld) {
  MediaAssets assets;
  // No mix has been set yet; the call must simply return.
  assets.update_play_stream_mix();
  assets.set_play_stream_mix(make_default_play_stream_context());
  // The registry hands out the general interface; the cast reaches the mixer, whose input count is
  // checked below.
  auto* mix = dynamic_cast<DefaultPlayStreamContext*>(assets.get_play_stream_mix());
  ASSERT_NE(mix, nullptr);
  assets.source_creators().push_back(std::make_unique<test::TestSourceCreator>());
  auto record = assets.source_creators()[0]->create("c", "n", {});
  auto source = std::make_shared<test::QuietSource>(1);
  // Replaces the source made by the creator with one that has a single audio stream, hence the one
  // mixer input expected later.
  record.value.source = source;
  assets.sources().add("Test Source", record.value);
  auto player = assets.create_player(source);
  ASSERT_TRUE(assets.players().add("P", player, source, false));
  assets.update_play_stream_mix();
  EXPECT_EQ(mix->wrap().mixer().input_count(), 1u);
  assets.players().remove(player);
  // The mix follows the registry's entries when it is updated: with the player's entry gone, its
  // stream leaves the mixer.
  assets.update_play_stream_mix();
  EXPECT_EQ(mix->wrap().mixer().input_count(), 0u);

  // A workspace load takes the previous players out of the mix even when its files turn out malformed.
  ASSERT_TRUE(assets.players().add("P", player, source, false));
  assets.update_play_stream_mix();
  const auto folder = std::filesystem::temp_directory_path() / ("kelvo_mix_load_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "media_assets");
  // The array is never closed, so parsing must fail and `load` throws. The input count is checked
  // after that exception.
  std::ofstream(folder / "media_assets" / "sources.json") << "{\"source_group\":[";
  EXPECT_THROW(assets.load(folder, {}), std::runtime_error);
  EXPECT_EQ(mix->wrap().mixer().input_count(), 0u);
  std::filesystem::remove_all(folder);
}

} // namespace
} // namespace ostrel::kelvo
