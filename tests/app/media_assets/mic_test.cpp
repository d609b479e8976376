// Microphone sources over SDL's dummy capture device.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/media_assets/creators/audio_mic_source.h"
#include "media/sdl_system.h"
#include "scripted_query.h"

namespace ostrel::kelvo {
namespace {

const bool dummy_audio = [] { return ::setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();

TEST(Microphone, ASavedDeviceIsFoundByNameBeforeItsIndexAndReadsBack) {
  ASSERT_TRUE(dummy_audio);
  const auto devices = media::list_audio_recording_devices();
  if (devices.empty()) {
    GTEST_SKIP() << "the audio driver lists no capture device";
  }
  AudioMicSource mic;
  auto imported = mic.import(test::ScriptedQuery::answering(std::nullopt, 0));
  ASSERT_TRUE(imported.ok) << imported.error;
  EXPECT_EQ(imported.value.config, nlohmann::json({{"Device_Index", 0}, {"Device_Name", devices[0]}}).dump());
  EXPECT_EQ(imported.value.name, devices[0]);
  EXPECT_FALSE(imported.value.source_flag);
  // The dummy driver opens one capture device at a time.
  imported.value.source.reset();

  // The list has changed since the save: the index points past it, the name is still there.
  const std::string moved = nlohmann::json({{"Device_Index", 7}, {"Device_Name", devices[0]}}).dump();
  auto by_name = mic.create(moved, "Mic", {});
  ASSERT_TRUE(by_name.ok);
  EXPECT_EQ(by_name.value.config, moved);
  EXPECT_EQ(by_name.value.name, "Mic");

  auto source = by_name.value.source;
  auto stream = source->get_audio_stream(0);
  EXPECT_EQ(stream->read_frame().status, 2);
  ASSERT_TRUE(source->set_state(1));
  // Asked while paused: it captures just long enough to learn the block size and is paused again.
  EXPECT_EQ(stream->frame_samples(), AudioStream::block_samples);
  EXPECT_EQ(source->get_state(), 1);
  EXPECT_FALSE(source->set_state(5));
  EXPECT_EQ(source->get_state(), 1);
}

} // namespace
} // namespace ostrel::kelvo
