/*
 * Checks how frames own, copy and return pooled buffers, and how the buffer manager below the
 * pools sorts idle buffers into buckets by layout and prunes them. Dropping a payload returns it
 * to its pool, and copying a frame takes a second buffer from the same pool. Both have to cope
 * with a pool that is already destroyed. The pruning tests build the manager directly and inject
 * its clock, so ages are exact to the nanosecond.
 */
#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "media/frame_pool.h"

namespace ostrel::media {
namespace {

// The empty steps list asks for rows without padding, the layout under which returned buffers are
// found again.
utils::ImageMetaData image_key(std::uint64_t w = 8, std::uint64_t h = 4) {
  return utils::ImageMetaData({w, h}, utils::pixel::rgba8, {});
}

TEST(Frame, CopyClonesIntoTheSamePoolAndBothReturn) {
  VideoFramePool pool;
  VideoFrame a{{5, utils::pixel::rgba8}, pool.get_frame(image_key())};
  a.payload->data[3] = 77;
  VideoFrame b = a;
  EXPECT_NE(a.payload.get(), b.payload.get());
  EXPECT_EQ(b.payload->data, a.payload->data);
  EXPECT_EQ(b.meta.time_stamp, 5);
  // Assigning an empty frame releases the payload. The two idle buffers afterwards show that the
  // copy had one of its own.
  a = {};
  b = {};
  EXPECT_EQ(pool.manager().idle_count(image_key()), 2u);
}

TEST(Frame, CopyWithoutCloneFunctionGivesNullPayloadAndCloneAfterPoolThrows) {
  AudioFrame plain{{}, ResourcePtr<AudioSample>(new AudioSample)};
  // A bare pointer has no clone function. The copy gets a null payload rather than sharing the
  // sample, which would give it two owners.
  AudioFrame copy = plain;
  EXPECT_FALSE(copy.payload);

  ResourcePtr<utils::Image> orphan;
  {
    // The pool dies at the end of this scope while its frame lives on. Such a frame can still be
    // freed but no longer cloned.
    VideoFramePool pool;
    orphan = pool.get_frame(image_key());
  }
  try {
    (void)orphan.cloned();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot Clone as Buffer Pool is Destroyed");
  }
  orphan = {}; // freed without touching the pool
}

TEST(Frame, AudioKeysIgnoreSampleCountOnly) {
  const AudioFormat f = common_audio_format();
  AudioMetaData a = make_audio_meta_data(f, 1024);
  AudioMetaData b = a;
  b.sample_count = 7;
  EXPECT_EQ(a, b);
  AudioMetaData c = make_audio_meta_data(make_audio_format(f.description, 44100), 1024);
  EXPECT_FALSE(a == c);
  AudioMetaData d = a;
  // Two channels are in use, so bits[1] takes part in the comparison, while bits[5] below lies
  // outside the count and does not.
  d.format.description.bits[1] = 16;
  EXPECT_FALSE(a == d);
  d = a;
  d.format.description.bits[5] = 99; // beyond the bits count
  EXPECT_EQ(a, d);
  AudioDescription s16;
  s16.bytes_per_sample_frame = 4;
  EXPECT_EQ(make_audio_meta_data(make_audio_format(s16, 48000), 1024).byte_size, 4096u);
}

TEST(FramePool, ReusesTheReturnedBufferAndCapsIdleAt50) {
  VideoFramePool pool;
  auto first = pool.get_frame(image_key());
  const auto* raw = first.get();
  first = {};
  // Only the address is compared; `raw` is not dereferenced after its owner let go of it.
  EXPECT_EQ(pool.get_frame(image_key()).get(), raw);

  std::vector<ResourcePtr<utils::Image>> held;
  for (int i = 0; i < 51; ++i) {
    held.push_back(pool.get_frame(image_key()));
  }
  // Buffers were already returned above, so the counter is compared with this baseline. The 51st
  // return is counted although its buffer is not kept.
  const auto returns_before = pool.manager().returns();
  held.clear();
  EXPECT_EQ(pool.manager().idle_count(image_key()), 50u);
  EXPECT_EQ(pool.manager().returns() - returns_before, 51u);
}

TEST(FramePool, PaddedKeysGetTightBuffersThatAreNeverReused) {
  VideoFramePool pool;
  utils::ImageMetaData padded({8, 4}, utils::pixel::rgba8, {64});
  auto a = pool.get_frame(padded);
  // Eight pixels of four bytes need 32 bytes per row, so the requested step of 64 is not carried
  // over. On return the buffer is filed by its own layout, which no longer matches the padded key.
  EXPECT_EQ(a->meta.steps[0], 32u);
  EXPECT_EQ(a->data.size(), 32u * 4u);
  a = {}; // its tight layout has no bucket: freed
  EXPECT_EQ(pool.manager().idle_count(padded), 0u);
  EXPECT_EQ(pool.manager().idle_count(utils::ImageMetaData({8, 4}, utils::pixel::rgba8, {})), 0u);
}

// A bucket is due when its age exceeds 5 s; exactly 5 s is not enough. A due bucket with more than
// 25 idle buffers is cut to 5, one with 7 to 25 is removed, and one with 6 or fewer is left alone.
struct PruneCase {
  std::size_t idle;
  std::int64_t age_ns;
  std::size_t left; // idle buffers left; 0 with bucket removed when `removed`
  bool removed;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in
// messages.
void PrintTo(const PruneCase& c, std::ostream* out) {
  *out << c.idle << " idle, " << c.age_ns << " ns old -> " << c.left << " left" << (c.removed ? ", removed" : "");
}

class Prune : public ::testing::TestWithParam<PruneCase> {};

TEST_P(Prune, TrimsByCountOnceTheBucketIsDue) {
  std::int64_t now = 0;
  // The callbacks create a buffer, report one that is too small, compare keys, derive the key from
  // a buffer and tell the time.
  AudioBufferManager manager(
      [](const AudioMetaData& k) {
        auto s = std::make_unique<AudioSample>();
        s->meta = k;
        s->data.resize(k.byte_size);
        return s;
      },
      [](const AudioSample& s) { return s.data.size() < s.meta.byte_size; },
      [](const AudioMetaData& a, const AudioMetaData& b) { return a == b; },
      [](const AudioSample& s) { return s.meta; }, [&now] { return now; });
  const AudioMetaData key = make_audio_meta_data(common_audio_format(), 16);
  std::vector<std::unique_ptr<AudioSample>> taken;
  // The buffers are all taken before the first goes back. Returning each at once would reuse a
  // single buffer and leave just one idle.
  for (std::size_t i = 0; i < GetParam().idle; ++i) {
    taken.push_back(manager.take(key));
  }
  for (auto& t : taken) {
    manager.give_back(t);
  }
  // Everything so far happened at time 0, so the new time equals the age of the bucket.
  now = GetParam().age_ns;
  manager.prune();
  EXPECT_EQ(manager.bucket_count(), GetParam().removed ? 0u : 1u);
  EXPECT_EQ(manager.idle_count(key), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, Prune,
    ::testing::Values(PruneCase{30, 6'000'000'000, 5, false}, PruneCase{26, 5'000'000'001, 5, false},
                      PruneCase{25, 5'000'000'001, 0, true}, PruneCase{7, 5'000'000'001, 0, true},
                      PruneCase{6, 5'000'000'001, 6, false}, PruneCase{30, 5'000'000'000, 30, false}),
    [](const ::testing::TestParamInfo<PruneCase>& info) {
      const PruneCase& c = info.param;
      // Test names must be unique and may hold only letters and digits here, hence the words
      // between the numbers.
      return "Idle" + std::to_string(c.idle) + "Age" + std::to_string(c.age_ns) + "nsLeft" + std::to_string(c.left);
    });

TEST(FramePool, TwoDueBucketsInARowAreBothRemoved) {
  std::int64_t now = 0;
  VideoBufferManager manager(
      [](const utils::ImageMetaData& k) { return std::make_unique<utils::Image>(k.size, k.format); },
      [](const utils::Image&) { return false; }, same_image_layout, [](const utils::Image& i) { return i.meta; },
      [&now] { return now; });
  for (std::uint64_t w : {2u, 4u, 6u}) {
    std::vector<std::unique_ptr<utils::Image>> taken;
    // Widths 2 and 4 get 10 buffers, within the range that removes a bucket; width 6 gets 3 and
    // stays. Erasing one bucket during the pass must not make it skip the next.
    for (int i = 0; i < (w == 6 ? 3 : 10); ++i) {
      taken.push_back(manager.take(image_key(w)));
    }
    for (auto& t : taken) {
      manager.give_back(t);
    }
  }
  now = 6'000'000'000;
  manager.prune();
  EXPECT_EQ(manager.bucket_count(), 1u);
  EXPECT_EQ(manager.idle_count(image_key(6)), 3u);
}

TEST(FramePool, PoolDestroyedWhileOtherThreadsReleaseAndClone) {
  for (int round = 0; round < 20; ++round) {
    auto pool = std::make_unique<AudioFramePool>();
    std::vector<ResourcePtr<AudioSample>> frames;
    for (int i = 0; i < 32; ++i) {
      frames.push_back(pool->get_frame(make_audio_meta_data(common_audio_format(), 64)));
    }
    std::atomic<bool> go{false};
    std::thread other([&] {
      // Spinning makes the releases start as close as possible to pool.reset(), and the rounds
      // vary how the two interleave.
      while (!go) {
      }
      for (auto& f : frames) {
        // A clone may succeed or throw, depending on whether the pool is already gone. An
        // exception leaving the thread function would end the program.
        try {
          auto c = f.cloned();
        } catch (const std::runtime_error&) {
        }
        f = {};
      }
    });
    go = true;
    pool.reset();
    other.join();
  }
}

} // namespace
} // namespace ostrel::media
