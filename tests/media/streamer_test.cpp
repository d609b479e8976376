#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/frame_pool.h"
#include "media/media_streamer.h"
#include "support/log_capture.h"

namespace ostrel::media {
namespace {

// Records what reaches its streams.
class FakeSink : public IMediaSink {
public:
  template <typename F> struct Stream { std::vector<F> written; };
  struct Video : IVideoSinkStream {
    explicit Video(FakeSink* s) : sink(s) {}
    int get_index() override { return 0; }
    bool write_frame(const VideoFrame& f) override {
      sink->video.push_back(VideoFrame{f.meta, {}});
      if (f.payload) {
        sink->first_bytes.push_back(f.payload->data[0]);
      }
      return true;
    }
    VideoInfo video_info() override { return VideoInfo{1000, 0, 1, 30, {4, 2}, utils::pixel::rgba8}; }
    FakeSink* sink;
  };
  struct Audio : IAudioSinkStream {
    explicit Audio(FakeSink* s) : sink(s) {}
    int get_index() override { return 0; }
    bool write_frame(const AudioFrame& f) override {
      sink->audio_stamps.push_back(f.meta.time_stamp);
      return false;
    }
    int samples_per_frame() override { return 1024; }
    AudioInfo audio_info() override { return AudioInfo{128000, 0, 0, 48000, planar_float_stereo()}; }
    FakeSink* sink;
  };

  int video_stream_count() override { return 1; }
  int audio_stream_count() override { return 1; }
  std::shared_ptr<IVideoSinkStream> get_video_stream(unsigned) override { return std::make_shared<Video>(this); }
  std::shared_ptr<IAudioSinkStream> get_audio_stream(unsigned) override { return std::make_shared<Audio>(this); }
  std::vector<int> get_sink_types() override { return {1}; }
  bool set_state(const int& s) override {
    state = s;
    states.push_back(s);
    return true;
  }
  int get_state() override { return state; }

  int state = 2;
  std::vector<int> states;
  std::vector<VideoFrame> video;
  std::vector<unsigned char> first_bytes;
  std::vector<std::int64_t> audio_stamps;
};

AudioFrame block(AudioFramePool& pool) {
  return AudioFrame{AudioFrameMetaData{123, planar_float_stereo()},
                    pool.get_frame(make_audio_meta_data(common_audio_format(), 1024))};
}

struct StreamerFixture : ::testing::Test {
  TaskScheduler scheduler{2};
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  MediaStreamerImpl streamer{sink, &scheduler};
  VideoFramePool video_pool;
  AudioFramePool audio_pool;
  std::shared_ptr<AudioLockBuffer> input = std::make_shared<AudioLockBuffer>(10);

  VideoFrame picture(unsigned char first) {
    VideoFrame f{{0, utils::pixel::rgba8}, video_pool.get_frame(utils::ImageMetaData({1, 2}, utils::pixel::rgba8, {}))};
    f.payload->data[0] = first;
    f.payload->data[4] = static_cast<unsigned char>(first + 100);
    return f;
  }
};

TEST_F(StreamerFixture, VideoIsStampedOnlyWhilePlayingAndAllOfABurstIsWritten) {
  streamer.get_video_sink()->push_frame(picture(1));
  EXPECT_EQ(streamer.buffer().video_frame_count(0), 0u);
  streamer.play();
  streamer.play();
  EXPECT_EQ(sink->states, (std::vector<int>{0}));
  for (unsigned char i = 1; i <= 4; ++i) {
    streamer.get_video_sink()->push_frame(picture(i));
  }
  streamer.get_video_sink()->set_flip_vertical(true);
  streamer.writer().write();
  EXPECT_EQ(sink->first_bytes, (std::vector<unsigned char>{101, 102, 103, 104})); // flipped rows
  EXPECT_EQ(streamer.buffer().dropped_video_frames(), 0u);
  streamer.stop();
  streamer.stop();
  EXPECT_EQ(sink->states, (std::vector<int>{0, 1, 1}));
}

// A sink that falls behind is absorbed up to half a second of pictures and three seconds of sound (media
// time, whatever the frame sizes); older frames are dropped and counted.
TEST_F(StreamerFixture, RingsHoldASpanOfMediaTimeAndCountWhatTheyDrop) {
  FramesBuffer& buffer = streamer.buffer();
  for (std::int64_t k = 0; k < 40; ++k) {
    VideoFrame v = picture(static_cast<unsigned char>(k));
    v.meta.time_stamp = k * 100'000;
    buffer.push_video_frame(std::move(v), 0);
  }
  EXPECT_EQ(buffer.video_frame_count(0), 5u); // 400 ms from the oldest to the newest
  EXPECT_EQ(buffer.front_video_time(0), 35 * 100'000);
  EXPECT_EQ(buffer.dropped_video_frames(), 35u);
  for (std::int64_t k = 0; k < 200; ++k) {
    AudioFrame a = block(audio_pool);
    a.meta.time_stamp = k * 21'333;
    buffer.push_audio_frame(std::move(a), 0);
  }
  EXPECT_EQ(buffer.audio_frame_count(0), 141u); // 3 s of 1024-sample frames
  EXPECT_EQ(buffer.dropped_audio_frames(), 59u);
}

// A picture that says when the scene it shows was taken is stamped with that moment; one taken before the run
// began is not recorded; one that says nothing is stamped when it comes.
TEST_F(StreamerFixture, PicturesAreStampedWithTheMomentTheyShow) {
  streamer.play();
  VideoFrame early = picture(1);
  early.meta.shown_at = MediaClock::steady_us() - 30'000;
  streamer.get_video_sink()->push_frame(std::move(early));
  EXPECT_EQ(streamer.buffer().video_frame_count(0), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  VideoFrame drawn = picture(2);
  drawn.meta.shown_at = MediaClock::steady_us() - 40'000;
  streamer.get_video_sink()->push_frame(std::move(drawn));
  streamer.get_video_sink()->push_frame(picture(3));
  streamer.writer().write();
  ASSERT_EQ(sink->video.size(), 2u);
  const std::int64_t taken = sink->video[0].meta.time_stamp;
  EXPECT_GE(taken, 50'000);
  EXPECT_GE(sink->video[1].meta.time_stamp - taken, 40'000);
  EXPECT_LT(sink->video[1].meta.time_stamp - taken, 60'000);
}

// Each run counts its own drops, and the first stop of a run reports them once: a second stop (a store stopping
// what its filter stopped) says nothing, and a run without drops reports none.
TEST_F(StreamerFixture, EachRunCountsItsOwnDropsAndReportsThemOnce) {
  test_support::LogCapture log("media");
  struct Run {
    int pictures;
    std::uint64_t dropped; // 100 ms apart: the ring keeps half a second of them
  };
  for (const Run& run : {Run{40, 35}, Run{3, 0}, Run{20, 15}}) {
    SCOPED_TRACE(run.pictures);
    streamer.play();
    for (int k = 0; k < run.pictures; ++k) {
      VideoFrame v = picture(static_cast<unsigned char>(k));
      v.meta.time_stamp = k * 100'000;
      streamer.buffer().push_video_frame(std::move(v), 0);
    }
    streamer.writer().write();
    EXPECT_EQ(streamer.buffer().dropped_video_frames(), run.dropped);
    streamer.stop();
    streamer.stop();
    EXPECT_EQ(streamer.buffer().dropped_video_frames(), run.dropped) << "kept after the stop";
  }
  EXPECT_EQ(log.count("Streamer stopped"), 2u) << log.text();
  EXPECT_EQ(log.line_count("Streamer stopped: 35 video and 0 audio frames were dropped"), 1u) << log.text();
  EXPECT_EQ(log.line_count("Streamer stopped: 15 video and 0 audio frames were dropped"), 1u) << log.text();
  EXPECT_EQ(log.count("Streamer falls behind"), 2u) << log.text();
}

TEST_F(StreamerFixture, AudioStampsContinueAcrossPumpsAndStopStartsClean) {
  streamer.get_audio_sink(0)->set_buffer(input);
  streamer.play();
  // Pumped frames are taken to end at the clock; frames ending before it started belong to no run.
  std::this_thread::sleep_for(std::chrono::milliseconds(70));
  for (int i = 0; i < 3; ++i) {
    streamer.get_audio_sink(0)->push_frame(block(audio_pool));
  }
  streamer.pump();
  streamer.get_audio_sink(0)->push_frame(block(audio_pool));
  streamer.pump();
  streamer.writer().write();
  ASSERT_EQ(sink->audio_stamps.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(sink->audio_stamps[i] - sink->audio_stamps[i - 1], 21333);
  }

  streamer.get_video_sink()->push_frame(picture(9));
  streamer.get_audio_sink(0)->push_frame(block(audio_pool));
  streamer.pump();
  streamer.stop();
  sink->audio_stamps.clear();
  sink->video.clear();
  streamer.play();
  streamer.writer().write();
  EXPECT_TRUE(sink->video.empty());
  EXPECT_TRUE(sink->audio_stamps.empty());
}

// The path before the streamer held the sound back once (a stall) and then brought it on time again: the stamps
// follow the arrivals back instead of keeping the sound as late as it was at the stall. Five frames are pumped,
// then at once three more, which by their arrival begin 64 ms before the end of the five: they are stamped to end
// when they were pumped, not 64 ms after it.
TEST_F(StreamerFixture, AudioStampsComeBackWhenTheSoundArrivesEarlierThanTheyRun) {
  using Clock = std::chrono::steady_clock;
  streamer.get_audio_sink(0)->set_buffer(input);
  streamer.play();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto before = Clock::now();
  for (int i = 0; i < 5; ++i) {
    streamer.get_audio_sink(0)->push_frame(block(audio_pool));
  }
  streamer.pump();
  for (int i = 0; i < 3; ++i) {
    streamer.get_audio_sink(0)->push_frame(block(audio_pool));
  }
  streamer.pump();
  const auto pumped_for = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before).count();
  streamer.writer().write();
  ASSERT_EQ(sink->audio_stamps.size(), 8u);
  const std::int64_t first_end = sink->audio_stamps[4] + 21333;
  const std::int64_t second_end = sink->audio_stamps[7] + 21333;
  // Each pump's frames end at the clock of that pump, and both pumps lie within `pumped_for`.
  EXPECT_LE(second_end - first_end, pumped_for);
  EXPECT_GE(second_end - first_end, 0);
}

TEST_F(StreamerFixture, FlagZeroIsNeverPumpedAndBadIndicesThrow) {
  streamer.get_audio_sink(0)->set_buffer(input);
  streamer.set_audio_sink_flag(0, 0);
  streamer.play();
  for (int i = 0; i < 12; ++i) {
    streamer.get_audio_sink(0)->push_frame(block(audio_pool));
  }
  streamer.pump();
  EXPECT_EQ(input->size(), 10u);
  EXPECT_EQ(streamer.audio_sink_flag(0), 0);
  EXPECT_THROW(streamer.get_audio_sink(1), std::out_of_range);
  EXPECT_THROW(streamer.set_audio_sink_flag(3, 1), std::out_of_range);
  EXPECT_EQ(streamer.audio_sink_count2(), streamer.audio_sink_count());
  EXPECT_EQ(streamer.video_info(0).frame_rate_num, 30u);
}

} // namespace
} // namespace ostrel::media
