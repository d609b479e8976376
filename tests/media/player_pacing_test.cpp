// Player timing on an injected clock: every fetch and processing step is waited for, so nothing depends on how
// fast this machine is.

#include <atomic>

#include <gtest/gtest.h>

#include "fake_source.h"
#include "fixtures.h"
#include "media/frame_pool.h"
#include "media/media_player.h"
#include "media/video_reader_wrap.h"

namespace ostrel::media {
namespace {

struct Driven : ::testing::Test {
  MediaClock::TimeSource time() {
    return [this] { return now.load(); };
  }
  // Time moves on by `us`; then one manager pass and the work it starts.
  void pass(MediaPlayerImpl& player, std::int64_t us) {
    now += us;
    player.update();
    player.wait_idle();
  }
  VideoFrame picture(std::int64_t stamp) {
    VideoFrame f{{stamp, utils::pixel::rgba8}, pool.get_frame(utils::ImageMetaData({2, 2}, utils::pixel::rgba8, {}))};
    f.payload->data[0] = static_cast<unsigned char>(stamp / 40000 + 1);
    return f;
  }

  std::atomic<std::int64_t> now{5'000'000};
  TaskScheduler scheduler{2};
  VideoFramePool pool;
};

std::optional<std::int64_t> stamp_of(const std::optional<VideoFrame>& f) {
  return f ? std::optional<std::int64_t>(f->meta.time_stamp) : std::nullopt;
}

struct Dropped : IVideoSource::IFilter {
  explicit Dropped(bool* gone) : gone_(gone) {}
  ~Dropped() override { *gone_ = true; }
  void process(utils::Image&) override {}
  bool* gone_;
};

TEST_F(Driven, FramesAreDueOneAtATimeAndAPausedPlayerShowsItsLastPicture) {
  auto source = std::make_shared<test::FakeSource>(1, 0, std::set<int>{1});
  for (std::int64_t t : {0, 40000, 80000, 120000}) {
    source->video_streams[0].video.push_back(picture(t));
  }
  auto player = std::make_unique<MediaPlayerImpl>(source, &scheduler, time());
  IVideoSource* video = player->get_video_source(0);
  player->play();
  player->wait_idle();                                    // the first fetch reads 100 ms ahead: all four frames wait
  EXPECT_EQ(stamp_of(video->read_frame()), std::nullopt); // frame 0 is due once its time has passed
  now += 1;
  EXPECT_EQ(stamp_of(video->read_frame()), 0);
  EXPECT_EQ(stamp_of(video->read_frame()), std::nullopt);
  now += 40000;
  EXPECT_EQ(stamp_of(video->read_frame()), 40000);
  EXPECT_EQ(stamp_of(video->read_frame()), std::nullopt);
  now += 100000; // late consumer: the backlog comes one frame per call, none skipped
  EXPECT_EQ(stamp_of(video->read_frame()), 80000);
  EXPECT_EQ(stamp_of(video->read_frame()), 120000);
  EXPECT_EQ(stamp_of(video->read_frame()), std::nullopt);

  player->pause();
  for (int i = 0; i < 2; ++i) {
    pass(*player, 1'000'000);
    auto again = video->read_frame();
    ASSERT_TRUE(again && again->payload);
    EXPECT_EQ(again->meta.time_stamp, 120000);
    EXPECT_EQ(again->payload->data[0], 4);
  }

  bool gone = false;
  video->add_filter(std::make_unique<Dropped>(&gone));
  player->play();
  player.reset();
  EXPECT_TRUE(gone); // a playing player takes its filters with it
  EXPECT_EQ(source->states.back(), 2);
}

// The first fetch took 200 ms (a slow decoder): the picture must not start 200 ms ahead of the sound.
TEST_F(Driven, SoundAndPictureStartTogetherAfterASlowFirstFetch) {
  auto source = std::make_shared<test::FakeSource>(1, 1, std::set<int>{1});
  AudioDescription d = planar_float_stereo();
  source->audio_format = make_audio_format(d, 44100);
  for (std::int64_t t : {0, 40000, 80000, 120000}) {
    source->video_streams[0].video.push_back(picture(t));
  }
  for (int i = 0; i < 8; ++i) {
    auto* s = new AudioSample;
    s->meta = make_audio_meta_data(source->audio_format, 1024);
    s->data.assign(static_cast<std::size_t>(s->meta.byte_size), 0);
    source->audio_streams[0].audio.push_back(
        AudioFrame{AudioFrameMetaData{i * 23220, d}, DefaultClone<AudioSample>::make(s)});
  }
  bool slowed = false;
  source->on_video_read = [&] {
    if (!slowed) {
      slowed = true;
      now += 200000;
    }
  };
  MediaPlayerImpl player(source, &scheduler, time());
  auto output = std::make_shared<AudioLockBuffer>(64);
  player.get_audio_source(0)->set_output(output);
  player.play();
  player.wait_idle();
  ASSERT_GT(output->size(), 0u); // the sound starts now
  IVideoSource* video = player.get_video_source(0);
  now += 1;
  EXPECT_EQ(stamp_of(video->read_frame()), 0); // and so does the picture, not 200 ms into the clip
  EXPECT_EQ(stamp_of(video->read_frame()), std::nullopt);
  now += 40000;
  EXPECT_EQ(stamp_of(video->read_frame()), 40000);
}

// One picture and 1.5 s of narration: the player keeps playing (and showing that picture) until the sound ends.
TEST_F(Driven, AOneFrameClipPlaysAllOfItsNarration) {
  const auto file = test::make_media("one_frame_narration.mkv",
                                     "-f lavfi -i color=c=gray:s=64x48:r=25:d=0.04 -f lavfi -i sine=f=300:d=1.5 "
                                     "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le");
  std::shared_ptr<IMediaSource> source = create_media_source_from_file(file, utils::pixel::rgba8);
  MediaPlayerImpl player(source, &scheduler, time());
  auto output = std::make_shared<AudioLockBuffer>(1000);
  player.get_audio_source(0)->set_output(output);
  player.play();
  player.wait_idle();
  const std::int64_t start = now;
  int pictures = 0;
  while (!player.is_stopped() && now - start < 5'000'000) {
    pass(player, 20000);
    if (player.is_stopped()) {
      break;
    }
    if (auto f = player.get_video_source(0)->read_frame()) {
      ASSERT_TRUE(f->payload);
      EXPECT_GT(f->payload->data[0], 50); // the gray picture, never the black one of a stopped player
      ++pictures;
    }
  }
  EXPECT_TRUE(player.is_stopped()); // it does end, with its sound
  EXPECT_GE(now - start, 1'400'000);
  EXPECT_EQ(pictures, 1);
  const double seconds = static_cast<double>(output->size()) * 1024 / 48000;
  EXPECT_GT(seconds, 1.4);
}

} // namespace
} // namespace ostrel::media
