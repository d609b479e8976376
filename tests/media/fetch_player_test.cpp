/*
 * Follows frames along the playback path: a fetcher reads a source into a frames buffer, a
 * converter brings audio to the common format, a processor applies filters and flipping, and the
 * player and manager tie these together. Most tests use the scripted FakeSource, so stamps,
 * failures and stream counts are exact. The last ones play files generated with ffmpeg and poll
 * with a time limit, because real workers and a running clock are involved. Worker threads may
 * touch the shared state, hence the atomics, the source mutex and the wait_idle() calls before
 * results are checked.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_source.h"
#include "fixtures.h"
#include "media/frame_pool.h"
#include "media/media_manager.h"
#include "media/media_player.h"
#include "media/video_reader_wrap.h"

namespace ostrel::media {
namespace {

using test::eventually;

using namespace std::chrono_literals;

// Builds a frame with a constant level in float formats and zero bytes in others. A constant keeps
// its level through resampling, so a test can check a sample without working out its phase. The
// new sample is handed to DefaultClone, whose pointer owns it and lets the frame be copied.
AudioFrame audio_frame(const AudioFormat& format, std::uint64_t samples, std::int64_t stamp, float value = 0.25f) {
  auto* s = new AudioSample;
  s->meta = make_audio_meta_data(format, samples);
  s->data.assign(static_cast<std::size_t>(s->meta.byte_size), 0);
  if (format.description.is_float) {
    auto* f = reinterpret_cast<float*>(s->data.data());
    std::fill(f, f + s->data.size() / 4, value);
  }
  return AudioFrame{AudioFrameMetaData{stamp, format.description}, DefaultClone<AudioSample>::make(s)};
}

// Only the planar flag and the rate vary, so both variants share sample type and channel count.
AudioFormat float_stereo(std::uint64_t rate, bool planar) {
  AudioDescription d = planar_float_stereo();
  d.planar = planar ? 1 : 0;
  return make_audio_format(d, rate);
}

TEST(AudioConverter, LongFramesAndFormatChangesBecomeWholeBlocks) {
  AudioFramePool pool;
  AudioConverter converter(float_stereo(44100, false), &pool);
  std::uint64_t in_samples = 0;
  for (int i = 0; i < 6; ++i) {
    AudioFrame f = audio_frame(float_stereo(44100, false), 4608, 0); // longer than the five held blocks allow
    converter.convert(f.payload.get());
    in_samples += 4608;
  }
  AudioFrame other = audio_frame(make_audio_format(test::interleaved_s16_stereo(), 48000), 3000, 0);
  converter.convert(other.payload.get()); // another format than announced: rebuilt, not misread
  // Six frames of 4608 make 27648 samples, or 30093 at 48 kHz. With the 3000 that need no rate
  // change this is 33093, or 32 whole blocks. The tolerance of 2 leaves room for samples a
  // resampler holds back.
  const std::size_t expected = (in_samples * 48000 / 44100 + 3000) / 1024;
  EXPECT_NEAR(static_cast<double>(converter.blocks().size()), static_cast<double>(expected), 2.0);
  for (auto& b : converter.blocks()) {
    EXPECT_EQ(b->meta.sample_count, 1024u);
    EXPECT_EQ(b->meta.format, common_audio_format());
  }
  const float* left = reinterpret_cast<const float*>(converter.blocks()[2]->data.data());
  // The third block lies past any start-up ramp of the resampler. The format is planar, so the
  // first 1024 floats belong to one channel and index 500 is in its middle.
  EXPECT_NEAR(left[500], 0.25f, 0.01f);
}

// The fetchers are locals of the test bodies, so they are destroyed before the buffer and
// scheduler they point to.
struct FetchFixture : ::testing::Test {
  TaskScheduler scheduler{2};
  FramesBuffer buffer{8, 64};
};

TEST_F(FetchFixture, ReadsUpToNowWithSignedPositionsAndPassesCommonAudioThrough) {
  auto source = std::make_shared<test::FakeSource>(1, 1);
  for (std::int64_t t : {-40000, 0, 40000, 80000}) {
    source->video_streams[0].video.push_back(VideoFrame{{t, utils::pixel::rgba8}, {}});
  }
  source->audio_streams[0].audio.push_back(audio_frame(common_audio_format(), 1024, 777));
  SourceFetcher fetcher(&buffer, &scheduler);
  fetcher.set_source(source);
  fetcher.play();
  // Reading goes on while the last stamp is below now: -40000 and 0 are below 10000, and 40000
  // ends the loop. Compared as unsigned, -40000 would look huge and stop it after one frame.
  fetcher.fetch(10000);
  EXPECT_EQ(buffer.video_frame_count(0), 3u); // -40000, 0 and the first at or past now
  EXPECT_EQ(buffer.front_audio_time(0), 777); // 48 kHz planar float keeps its stamp
  fetcher.fetch(40000);                       // now == position: nothing read
  EXPECT_EQ(buffer.video_frame_count(0), 3u);
  fetcher.stop();
  EXPECT_EQ(source->states, (std::vector<int>{0, 2}));
}

TEST_F(FetchFixture, ConvertedAudioAndGrowingStreamCountsAndFailingSteps) {
  auto source = std::make_shared<test::FakeSource>(1, 1);
  source->audio_format = float_stereo(44100, true);
  for (int i = 0; i < 4; ++i) {
    source->audio_streams[0].audio.push_back(audio_frame(source->audio_format, 1024, i * 23000));
  }
  source->video_streams[0].video.push_back(VideoFrame{{0, utils::pixel::rgba8}, {}});
  SourceFetcher fetcher(&buffer, &scheduler);
  fetcher.set_source(source);
  fetcher.play();
  // Now lies far beyond the queued stamps, so the queue is drained in one call. The 4096 samples
  // become about 4458 at 48 kHz: four blocks of 1024, with some 362 left over that do not yet make
  // a frame.
  fetcher.fetch(1'000'000);
  EXPECT_EQ(buffer.audio_frame_count(0), 4u); // 4096 samples at 44.1 kHz: four whole 48 kHz blocks
  EXPECT_EQ(buffer.front_audio_time(0), 0);

  {
    // Stream reads lock this mutex too, so a worker sees the new stream and the failure flag
    // together.
    std::lock_guard lock(source->mutex);
    source->video_streams.emplace_back();
    source->video_streams[1].video.push_back(VideoFrame{{5, utils::pixel::rgba8}, {}});
    source->video_streams[0].throws = true;
  }
  fetcher.update(); // the failing step is contained; later steps still run
  // Without this wait the queued step could run after `throws` is cleared, and the failure would
  // not be exercised.
  fetcher.queue().wait_idle();
  {
    std::lock_guard lock(source->mutex);
    source->video_streams[0].throws = false;
  }
  fetcher.fetch(2'000'000);
  // Ring 1 did not exist before. Its single frame shows that the added stream was noticed and that
  // the failure of stream 0 did not stop the fetcher.
  EXPECT_EQ(buffer.video_frame_count(1), 1u);
}

// Marks each image in its second byte and sleeps 0, 200 or 400 microseconds depending on the
// first. Neighbouring frames thus take different times, and parallel workers tend to finish them
// out of order. The counter is atomic because process() may run on several threads at once.
struct Numbered : IVideoSource::IFilter {
  explicit Numbered(std::atomic<int>* calls) : calls_(calls) {}
  void process(utils::Image& image) override {
    ++*calls_;
    image.data[1] = 200;
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (image.data[0] % 3)));
  }
  std::atomic<int>* calls_;
};

TEST(FramesProcessor, ParallelQueuesKeepFrameOrderAndFlipTurnsTheImage) {
  TaskScheduler scheduler(4);
  FramesBuffer input(64, 4);
  FramesBuffer output(64, 4);
  FramesProcessor processor(&scheduler, &input, &output);
  std::atomic<int> calls{0};
  processor.filters().add(std::make_unique<Numbered>(&calls));
  VideoFramePool pool;
  // One pixel wide and two high: with four bytes per pixel, the rows start at data[0] and data[4].
  utils::ImageMetaData layout({1, 2}, utils::pixel::rgba8, {});
  for (int i = 0; i < 30; ++i) {
    VideoFrame f{{i, utils::pixel::rgba8}, pool.get_frame(layout)};
    f.payload->data[0] = static_cast<unsigned char>(i);
    input.push_video_frame(std::move(f), 0);
    // Waiting at every fifth frame covers both a drained processor and one with a backlog. Frames
    // 26 to 29 are still to be awaited after the loop.
    if (i % 5 == 0) {
      processor.wait_idle();
    }
  }
  processor.wait_idle();
  std::int64_t last = -1;
  while (auto f = output.pop_video_frame(0)) {
    // Stamps may not go backwards, and `last` ending at 29 shows that the newest frame came
    // through.
    EXPECT_GE(f->meta.time_stamp, last);
    last = f->meta.time_stamp;
    EXPECT_EQ(f->payload->data[1], 200);
  }
  EXPECT_EQ(last, 29);

  processor.set_inline(true);
  processor.set_flip(1);
  VideoFrame f{{99, utils::pixel::rgba8}, pool.get_frame(layout)};
  f.payload->data[0] = 1;
  f.payload->data[4] = 2;
  // In inline mode the push does the processing before it returns, so the result can be popped
  // without wait_idle().
  input.push_video_frame(std::move(f), 0);
  auto flipped = output.pop_video_frame(0);
  ASSERT_TRUE(flipped);
  EXPECT_EQ(flipped->payload->data[0], 2);
  EXPECT_EQ(flipped->payload->data[4], 1);
}

TEST(FilterList, InsertBeyondTheEndLeavesTheFilterWithTheCaller) {
  TaskScheduler scheduler(1);
  auto source = std::make_shared<test::FakeSource>(1, 0);
  MediaPlayerImpl player(source, &scheduler);
  IVideoSource* video = player.get_video_source(0);
  std::atomic<int> calls{0};
  video->add_filter(std::make_unique<Numbered>(&calls));
  std::unique_ptr<IVideoSource::IFilter> extra = std::make_unique<Numbered>(&calls);
  // With one filter in the list, index 1 is already refused. The pointer is moved from only on
  // success, so `extra` stays usable for the next call.
  EXPECT_FALSE(video->insert_filter(1, std::move(extra)));
  EXPECT_TRUE(extra);
  EXPECT_TRUE(video->insert_filter(0, std::move(extra)));
  // An index past the end is ignored, and both filters remain.
  video->remove_filter(5u);
  EXPECT_EQ(video->get_filters().size(), 2u);
  try {
    video->next_frame();
    FAIL();
  } catch (const std::invalid_argument& e) {
    // The text is compared literally, so rewording the message breaks this test.
    EXPECT_STREQ(e.what(), "Don't User Next Frame, Its Removed");
  }
  EXPECT_THROW(player.get_audio_source(0), std::out_of_range);
}

TEST(MediaPlayer, BuffersFollowTheSourceTypeAndAudioSpeaksOneRate) {
  TaskScheduler scheduler(1);
  struct Case {
    std::set<int> types;
    std::uint32_t video, audio;
  };
  // Type 0 decides the capacities when both types are present, and a source without types gets
  // values of its own.
  for (const Case& c : {Case{{0}, 3, 6}, Case{{1}, 8, 12}, Case{{0, 1}, 3, 6}, Case{{}, 3, 5}}) {
    MediaPlayerImpl player(std::make_shared<test::FakeSource>(1, 1, c.types), &scheduler);
    EXPECT_EQ(player.frames_buffer().video_capacity(), c.video);
    EXPECT_EQ(player.frames_buffer().audio_capacity(), c.audio);
  }
  MediaPlayerImpl player(std::make_shared<test::FakeSource>(1, 1), &scheduler);
  IAudioSource* audio = player.get_audio_source(0);
  EXPECT_EQ(audio->sample_rate(), 48000u);
  auto silent = audio->silent_frame();
  ASSERT_TRUE(silent && silent->payload);
  EXPECT_EQ(silent->payload->meta.format.sample_rate, 48000u);
  EXPECT_EQ(silent->payload->meta.sample_count, 1024u);
  // Copying a frame clones its payload, and a payload without a clone function would come out
  // null.
  EXPECT_TRUE(AudioFrame(*silent).payload); // clonable
}

TEST(MediaPlayer, StopShowsABlackFrameOfTheStreamSize) {
  TaskScheduler scheduler(2);
  auto source = std::make_shared<test::FakeSource>(1, 0);
  // Differs from the fake's default of 8 x 4, so a match shows that the size really comes from the
  // stream.
  source->size = {6, 5};
  MediaPlayerImpl player(source, &scheduler);
  // Dirty a pooled buffer of that layout first: the blank frame must not show it.
  player.play();
  player.stop();
  auto f = player.get_video_source(0)->read_frame();
  ASSERT_TRUE(f && f->payload);
  EXPECT_EQ(f->meta.time_stamp, 0);
  EXPECT_EQ(f->payload->meta.size, (utils::ImgSize{6, 5}));
  std::fill(f->payload->data.begin(), f->payload->data.end(), 255);
  // Gives the dirtied buffer back before the next stop(), so that it can be picked for the new
  // blank frame. Each byte, alpha included, must then be zero again.
  f.reset();
  player.stop();
  f = player.get_video_source(0)->read_frame();
  ASSERT_TRUE(f && f->payload);
  EXPECT_TRUE(std::all_of(f->payload->data.begin(), f->payload->data.end(), [](unsigned char b) { return b == 0; }));
}

// A file played to its end through a one-thread manager: frames arrive in order, audio reaches the output,
// and the player stops itself on the worker without deadlocking.
TEST(MediaPlayer, PlaysAFileToItsEndOnAOneThreadManager) {
  MediaManager manager(1);
  std::shared_ptr<IMediaSource> source = create_media_source_from_file(test::numbered_video(1), utils::pixel::rgba8);
  auto player = manager.create_media_player(source);
  // One second makes about 47 blocks of 1024 samples at 48 kHz, so this ring does not overflow and
  // its front is the first block played.
  auto output = std::make_shared<AudioLockBuffer>(1000);
  player->get_audio_source(0)->set_output(output);
  player->play();
  std::vector<int> numbers;
  ASSERT_TRUE(eventually([&] {
    if (auto f = player->get_video_source(0)->read_frame()) {
      // The blank frame shown on stop has stamp 0. Counted here, it would add number 0 at the end
      // and break the sorted check.
      if (f->payload && f->meta.time_stamp > 0) {
        numbers.push_back(test::frame_number(f->payload->data.data()));
      }
    }
    return player->is_stopped();
  }));
  // The clip has 25 frames. Asking for 10 tolerates frames missed by polling on a busy machine.
  ASSERT_GE(numbers.size(), 10u);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  auto locked = output->lock();
  ASSERT_GE(locked->size(), 20u);
  EXPECT_EQ(locked->front().payload->meta.format, common_audio_format());
}

} // namespace
} // namespace ostrel::media

namespace ostrel::media {
namespace {

// Streams of more than two channels, and a stream whose channel layout the file leaves unspecified, are played.
TEST(MediaPlayer, SurroundAndUnspecifiedLayoutsArePlayedWithSound) {
  // The raw file has no header, so reading it back with just a channel count leaves the layout
  // unspecified. It has to be made first, since the next command takes its path as input.
  const auto raw = test::make_media("unspecified.pcm", "-f lavfi -i sine=d=0.5 -ac 2 -f s16le");
  const auto unspecified =
      test::make_media("unspecified.nut", "-f lavfi -i testsrc=s=32x32:d=0.5 -f s16le -ar 44100 -channels 2 -i '" +
                                              raw + "' -c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le");
  const auto surround =
      test::make_media("surround_play.mkv", "-f lavfi -i testsrc=s=32x32:d=0.5 -f lavfi -i "
                                            "sine=d=0.5 -ac 6 -c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le");
  // Six channels without a layout: neither the usual stereo case nor a layout named by the file
  // can help here.
  const auto raw6 = test::make_media("unspecified6.pcm", "-f lavfi -i sine=d=0.5 -ac 6 -f s16le");
  const auto unspecified6 =
      test::make_media("unspecified6.nut", "-f lavfi -i testsrc=s=32x32:d=0.5 -f s16le -ar 44100 -channels 6 -i '" +
                                               raw6 + "' -c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le");
  for (const auto& path : {unspecified, surround, unspecified6}) {
    MediaManager manager(2);
    std::shared_ptr<IMediaSource> source = create_media_source_from_file(path, utils::pixel::rgba8);
    auto player = manager.create_media_player(source);
    ASSERT_EQ(player->audio_source_count(), 1) << path;
    auto output = std::make_shared<AudioLockBuffer>(100);
    player->get_audio_source(0)->set_output(output);
    player->play();
    // Half a second gives about 23 blocks at 48 kHz, so five are well within reach, and the ring
    // of 100 keeps them all.
    EXPECT_TRUE(eventually([&] { return output->size() >= 5; })) << path;
    player->stop();
  }
}

} // namespace
} // namespace ostrel::media
