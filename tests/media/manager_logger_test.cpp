/*
 * Runs the media manager with its background passes and checks what they do for mixers, players
 * and splitters, polling until an effect shows because the passes run on their own time. The
 * shared "media" logger lives in spdlog's process-wide registry, so its test drops that entry
 * before and after. A last test compares pass counts to show that a stopped player lets the passes
 * rest and that play sets them going again.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include "fixtures.h"

#include "fake_source.h"
#include "media/logger.h"
#include "media/media_manager.h"

namespace ostrel::media {
namespace {

using test::eventually;

using namespace std::chrono_literals;

TEST(MediaManager, DrivesMixersAndDropsReleasedObjects) {
  MediaManager manager(1);
  auto output = std::make_shared<AudioLockBuffer>(16);
  auto mixer = manager.create_audio_mixer(output, common_audio_format());
  EXPECT_TRUE(eventually([&] { return output->size() >= 2; })); // silent blocks keep coming
  // With the test's own reference gone, expiry shows that neither the manager nor its passes go on
  // owning the mixer.
  std::weak_ptr<AudioMixer> weak = mixer;
  mixer.reset();
  EXPECT_TRUE(eventually([&] { return weak.expired(); }));

  // A player released at once is never updated: its source is never told to play or fetched from.
  auto source = std::make_shared<test::FakeSource>(1, 0);
  source->video_streams[0].video.push_back(VideoFrame{{0, utils::pixel::rgba8}, {}});
  // Read before the player is created and dropped, so a higher count shows that the passes moved
  // on after this point.
  const auto passes = manager.pass_count();
  manager.create_media_player(source);
  EXPECT_TRUE(eventually([&] { return manager.pass_count() > passes; }));
  {
    std::lock_guard lock(source->mutex);
    EXPECT_EQ(source->video_streams[0].video.size(), 1u);
    EXPECT_EQ(std::count(source->states.begin(), source->states.end(), 0), 0);
  }

  auto input = std::make_shared<AudioLockBuffer>(4);
  auto splitter = manager.create_audio_splitter(input, common_audio_format());
  auto copy = std::make_shared<AudioLockBuffer>(4);
  splitter->add_output(copy, common_audio_format());
  input->push(AudioFrame{});
  EXPECT_TRUE(eventually([&] { return copy->size() == 1; }));
}

TEST(MediaLogger, SilentBeforeSetUpAndWritingAfterIt) {
  spdlog::drop("media");
  auto early = get_logger();
  EXPECT_EQ(early->name(), "media");
  EXPECT_EQ(early->level(), spdlog::level::off);
  EXPECT_EQ(get_logger(), early);

  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  auto logger = setup_logger({sink});
  logger->set_level(spdlog::level::info);
  // A second set-up returns the registered logger instead of replacing it.
  EXPECT_EQ(setup_logger({sink}), logger);
  get_logger()->info("Media Source Live");
  logger->flush();
  EXPECT_NE(out.str().find("Media Source Live"), std::string::npos); // the early silent logger did not stay
  spdlog::drop("media");
}

} // namespace
} // namespace ostrel::media

namespace ostrel::media {
namespace {

TEST(MediaManager, PassesSleepWhileNothingNeedsThemAndWakeOnPlay) {
  MediaManager manager(1);
  auto source = std::make_shared<test::FakeSource>(1, 0);
  auto player = manager.create_media_player(source);
  ASSERT_TRUE(test::eventually([&] { return manager.pass_count() >= 1; }));
  // Gives passes started by the creation time to finish; the count must then stay the same for 100
  // ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto parked = manager.pass_count();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(manager.pass_count(), parked); // a stopped player needs no pass
  player->play();
  EXPECT_TRUE(test::eventually([&] { return manager.pass_count() > parked + 3; }));
}

} // namespace
} // namespace ostrel::media
