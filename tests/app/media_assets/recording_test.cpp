// A recording with the sound of two players: real files in, a real MP4 out, its audio decoded back by the ffmpeg
// command and checked for both tones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "app/media_assets/creators/file_sink_creator.h"
#include "app/media_assets/creators/file_source_creator.h"
#include "app/media_assets/media_assets.h"
#include "app/media_assets/play_stream_context.h"
#include "tests/app/tone_power.h"

namespace ostrel::kelvo {
namespace {

namespace fs = std::filesystem;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

using sound_test::tone_power;

// The speakers: SDL's dummy driver, or a driver that does not exist, as on a machine without a sound card.
class Recording : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    ASSERT_EQ(::setenv("SDL_AUDIODRIVER", GetParam(), 1), 0);
    dir_ = fs::temp_directory_path() / ("kelvo_recording_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (int hz : {440, 1000}) {
      // The file source wants a picture too: a small grey one beside the tone.
      const fs::path clip = dir_ / (std::to_string(hz) + ".mkv");
      ASSERT_TRUE(run("ffmpeg -nostdin -y -loglevel error -f lavfi -i color=c=gray:size=32x32:rate=25:duration=4 "
                      "-f lavfi -i sine=frequency=" +
                      std::to_string(hz) +
                      ":sample_rate=48000:duration=4 -ac 2 -af volume=0.4 -c:v ffv1 -c:a pcm_s16le -shortest " +
                      clip.string()));
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(Recording, BothPlayersAreHeardInTheRecordingWithOrWithoutASoundDevice) {
  MediaAssets assets;
  assets.set_play_stream_mix(make_default_play_stream_context());
  assets.get_play_stream_mix()->set_audio_output_enabled(false);
  auto* mix = dynamic_cast<DefaultPlayStreamContext*>(assets.get_play_stream_mix());
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(mix->wrap().play_device() != nullptr, std::string(GetParam()) == "dummy");
  FileSourceCreator sources;
  FileSinkCreator sinks;
  std::vector<std::shared_ptr<media::IMediaPlayer>> players;
  for (int hz : {440, 1000}) {
    const std::string path = (dir_ / (std::to_string(hz) + ".mkv")).string();
    auto made = sources.create("File Media Source\n" + path, std::to_string(hz), {});
    ASSERT_TRUE(made.ok) << made.error;
    assets.sources().add(sources.get_name(), made.value);
    auto player = assets.create_player(made.value.source);
    ASSERT_TRUE(assets.players().add(made.value.name, player, made.value.source, false));
    players.push_back(player);
  }
  const fs::path mp4 = dir_ / "show.mp4";
  auto sink = sinks.create("File Media Sink\n"
                           R"({"info":{"a_infos":[{"bit_rate":128000,"sample_rate":48000}],"v_info":{"bit_rate":)"
                           R"(500000,"dimension":{"height":48,"width":64},"gop":25,"time_base":{"den":25,"num":1}}},)"
                           R"("name":"show","url":")" +
                               mp4.string() + R"("})",
                           "show", {});
  ASSERT_TRUE(sink.ok) << sink.error;
  assets.sinks().add(sinks.get_name(), sink.value);
  auto streamer = assets.create_streamer(sink.value.sink);
  ASSERT_TRUE(assets.streamers().add("show", streamer, sink.value.sink));
  assets.update_play_stream_mix();

  streamer->play();
  for (auto& p : players) {
    p->play();
  }
  // Two and a half seconds of pictures at 25 frames a second carry the sound.
  for (int i = 0; i < 63; ++i) {
    media::VideoFrame frame;
    frame.payload = media::DefaultClone<utils::Image>::make(new utils::Image({64, 48}, utils::pixel::rgba8));
    streamer->get_video_sink()->push_frame(std::move(frame));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  streamer->stop();
  for (auto& p : players) {
    p->stop();
  }

  const fs::path pcm = dir_ / "show.f32";
  ASSERT_TRUE(
      run("ffmpeg -nostdin -y -loglevel error -i " + mp4.string() + " -vn -ac 1 -ar 48000 -f f32le " + pcm.string()));
  std::vector<float> samples(fs::file_size(pcm) / sizeof(float));
  std::ifstream(pcm, std::ios::binary)
      .read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  ASSERT_GT(samples.size(), 48000u);
  // The middle second, away from the start-up and the end.
  const std::vector<float> middle(samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2 - 24000),
                                  samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2 + 24000));
  const double p440 = tone_power(middle, 440);
  const double p1000 = tone_power(middle, 1000);
  const double p700 = tone_power(middle, 700);
  std::printf("[ figures ] speakers %s: tone power at 440 Hz %.5f, at 1000 Hz %.5f, off the tones (700 Hz) %.8f\n",
              GetParam(), p440, p1000, p700);
  EXPECT_GT(p440, 100 * p700) << p440 << " " << p1000 << " " << p700;
  EXPECT_GT(p1000, 100 * p700) << p440 << " " << p1000 << " " << p700;
  // Equal volumes go in, so neither tone drowns the other.
  EXPECT_LT(p440 / p1000, 4.0);
  EXPECT_GT(p440 / p1000, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Speakers, Recording, ::testing::Values("dummy", "no_sound_card"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace ostrel::kelvo
