/*
 * Checks the media clock, the semaphore-guarded frame rings and the per-stream buffer built from
 * such rings. The clock tests inject a lambda over a local integer, so elapsed time is plain
 * arithmetic and no sleep is needed. The ring tests use real threads and short sleeps, because
 * they must show that a second holder blocks. Frames carry little more than a time stamp, which
 * tells which of them survived.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "media/frames_buffer.h"
#include "media/media_clock.h"

namespace ostrel::media {
namespace {

TEST(MediaClock, PlayPauseStopFollowTheTimeSource) {
  std::int64_t t = 1000;
  MediaClock clock([&t] { return t; });
  EXPECT_TRUE(clock.is_stopped());
  t = 1500;
  // The base is taken at construction, at 1000, so 1500 reads as 500.
  EXPECT_EQ(clock.now(), 500); // runs while stopped
  clock.play();
  EXPECT_EQ(clock.now(), 0);
  t += 300;
  clock.pause();
  t += 2'000'000;
  clock.play();
  EXPECT_EQ(clock.now(), 300); // the paused interval is left out
  clock.stop();
  t += 50;
  clock.play();
  EXPECT_EQ(clock.now(), 0); // restart
  clock.set_offset(100000);
  EXPECT_EQ(clock.now(), 100000);
  EXPECT_TRUE(clock.is_playing());
}

TEST(MediaClock, PauseWhileStoppedResumesTheOldBase) {
  std::int64_t t = 0;
  MediaClock clock([&t] { return t; });
  clock.play();
  t = 700;
  clock.stop();
  clock.pause();
  t = 900;
  clock.play();
  // Pausing after stop() keeps the base of the first play(): the 200 units from 700 to 900 are
  // left out, giving 900 - 200 = 700 rather than a restart at 0.
  EXPECT_EQ(clock.now(), 700);
}

VideoFrame numbered(std::int64_t n) { return VideoFrame{{n, utils::pixel::rgba8}, {}}; }

TEST(LockBuffer, FullRingKeepsTheNewestAndCapacityZeroKeepsNothing) {
  VideoLockBuffer ring(3);
  for (int i = 1; i <= 4; ++i) {
    ring.push(numbered(i));
  }
  auto locked = ring.lock();
  ASSERT_EQ(locked->size(), 3u);
  EXPECT_EQ(locked->front().meta.time_stamp, 2);
  EXPECT_EQ(locked->back().meta.time_stamp, 4);

  VideoLockBuffer none(0);
  none.push(numbered(1));
  EXPECT_EQ(none.size(), 0u);
  EXPECT_THROW(VideoLockBuffer(std::size_t(-1)), std::length_error);
}

TEST(LockBuffer, SecondLockWaitsAndDoubleReleaseAdmitsOneHolder) {
  VideoLockBuffer ring(2);
  std::atomic<bool> second_in{false};
  std::thread other;
  {
    auto first = ring.lock();
    other = std::thread([&] {
      auto l = ring.lock();
      second_in = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The inner scope has to end before join(): the second thread can finish only once this lock
    // is released.
    EXPECT_FALSE(second_in);
  }
  other.join();
  EXPECT_TRUE(second_in);

  // If this release were counted, the semaphore would admit two holders and the third thread would
  // get in below.
  ring.semaphore().release(); // already free: no effect
  ring.semaphore().acquire();
  std::atomic<bool> got{false};
  std::thread third([&] {
    ring.semaphore().acquire();
    got = true;
    ring.semaphore().release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got);
  ring.semaphore().release();
  third.join();
}

TEST(FramesBuffer, PushCreatesTheNextRingOnlyAndFiresTheCallback) {
  FramesBuffer buffer(3, 4);
  std::vector<std::pair<bool, unsigned>> events;
  buffer.set_event_callback([&](bool video, unsigned index) { events.emplace_back(video, index); });
  buffer.push_video_frame(numbered(1), 0);
  buffer.push_audio_frame(AudioFrame{}, 0);
  try {
    // Only ring 0 exists, so index 2 would skip ring 1. The push throws and, as the event list
    // shows, fires no callback.
    buffer.push_video_frame(numbered(2), 2);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  EXPECT_EQ(events, (std::vector<std::pair<bool, unsigned>>{{true, 0}, {false, 0}}));
  buffer.set_video_capacity(5);
  EXPECT_EQ(buffer.video_frame_count(0), 0u); // the replaced ring's frames are dropped
  EXPECT_EQ(buffer.video_frame_count(7), 0u);
}

} // namespace
} // namespace ostrel::media
