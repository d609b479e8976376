/*
 * Takes sound through mixing, splitting and interleaving on hand-made frames, then through
 * recording and playback with SDL's disk driver in place of hardware. AudioLockBuffer queues join
 * the stages: a test pushes frames in, calls process() or update(), and inspects the output under
 * lock(). The mixer reads its time from a variable in the fixture, so the number of blocks it
 * makes can be worked out exactly. The SDL tests rely on environment variables that must be set
 * before a device is opened. The AudioSystem tests check that opening sound leaves the process's
 * signal handlers and error stream as they were.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include "fixtures.h"
#include "media/audio_mixer.h"
#include "media/audio_play_device.h"
#include "media/audio_record_device.h"
#include "media/logger.h"
#include "media/sdl_system.h"

namespace ostrel::media {
namespace {

// Builds a frame with the same value in each sample. The value is in the format's own units, such
// as 0.25 for float or 30000 for integers, and a format that is not float is filled as 16-bit.
AudioFrame filled(const AudioFormat& format, std::uint64_t samples, double value, std::int64_t stamp = 0) {
  auto* s = new AudioSample;
  s->meta = make_audio_meta_data(format, samples);
  s->data.assign(static_cast<std::size_t>(s->meta.byte_size), 0);
  if (format.description.is_float) {
    auto* f = reinterpret_cast<float*>(s->data.data());
    std::fill(f, f + s->data.size() / 4, static_cast<float>(value));
  } else {
    auto* v = reinterpret_cast<std::int16_t*>(s->data.data());
    std::fill(v, v + s->data.size() / 2, static_cast<std::int16_t>(value));
  }
  return AudioFrame{AudioFrameMetaData{stamp, format.description}, DefaultClone<AudioSample>::make(s)};
}

struct MixerFixture : ::testing::Test {
  std::int64_t now = 1'000'000;
  std::shared_ptr<AudioLockBuffer> output = std::make_shared<AudioLockBuffer>(64);
  // The mixer takes the output and reads the clock variable through this, so both must be declared
  // above it. Time is in microseconds.
  AudioMixer mixer{output, common_audio_format(), [this] { return now; }};
};

TEST_F(MixerFixture, ProducesBlocksByElapsedTimeWithSilenceWhenNoInputHasData) {
  // A block of 1024 samples at 48 kHz lasts about 21,333 µs, and the mixer stays idle until two of
  // those, 42,666 µs, have passed. This is one microsecond short.
  now += 42'665;
  EXPECT_TRUE(mixer.is_idle());
  mixer.process();
  EXPECT_EQ(output->size(), 0u);
  now += 1;
  EXPECT_FALSE(mixer.is_idle());
  mixer.process();
  // 42,666 µs falls just short of 2048 samples, so one whole block comes out rather than two.
  ASSERT_EQ(output->size(), 1u);
  auto silent = output->lock()->front().payload;
  EXPECT_TRUE(std::all_of(silent->data.begin(), silent->data.end(), [](unsigned char b) { return b == 0; }));
  output->lock()->clear();
  // The new mixer is made before the clock moves, so it sees exactly one second: 48,000 samples
  // hold 46 whole blocks of 1024, with 896 samples over. The output was cleared because both
  // mixers share it.
  AudioMixer fresh(output, common_audio_format(), [this] { return now; });
  now += 1'000'000;
  fresh.process();
  EXPECT_EQ(output->size(), 46u);
}

TEST_F(MixerFixture, SumsInputsWithTheFirstStampAndRemovesEveryEntryOfABuffer) {
  auto a = std::make_shared<AudioLockBuffer>(4);
  auto b = std::make_shared<AudioLockBuffer>(4);
  mixer.add_input(a, common_audio_format());
  mixer.add_input(b, common_audio_format());
  mixer.add_input(b, common_audio_format());
  // An input has to match the mixer's sample rate, and 44100 is refused.
  EXPECT_THROW(mixer.add_input(a, make_audio_format(planar_float_stereo(), 44100)), std::invalid_argument);
  a->push(filled(common_audio_format(), 1024, 0.25, 555));
  b->push(filled(common_audio_format(), 1024, 0.5, 666));
  now += 42'666;
  mixer.process();
  ASSERT_EQ(output->size(), 1u);
  AudioFrame mixed = std::move(output->lock()->front());
  EXPECT_EQ(mixed.meta.time_stamp, 555);
  // 0.25 + 0.5 gives 0.75: the single frame in b counts once although b was added twice.
  EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(mixed.payload->data.data())[100], 0.75f);
  mixer.remove_input(b.get());
  // Removing b takes out both of its entries and leaves a.
  EXPECT_EQ(mixer.input_count(), 1u);
}

// A player feeding the mixer one frame a block: a stall, then a burst of the overdue frames, must not leave its
// sound late for good (the lag goes back to about a block within a couple of seconds), and frames that only come
// in pairs (scheduling jitter) all reach the mix.
TEST_F(MixerFixture, AStandingBacklogIsDroppedAndJitterIsNot) {
  constexpr std::int64_t block_us = 21'333;
  // Frames carry their own number as sample value, so frame 7 holds 0.007 and reads back as 7.
  // Rounding hides the float error.
  const auto value_of = [](const AudioFrame& f) {
    return static_cast<int>(std::lround(reinterpret_cast<const float*>(f.payload->data.data())[0] * 1000));
  };
  const auto run = [&](auto&& push_at_step, int steps) {
    auto input = std::make_shared<AudioLockBuffer>(5); // as the player's output to the mix
    mixer.add_input(input, common_audio_format());
    std::vector<int> heard;
    int pushed = 0;
    for (int step = 0; step < steps; ++step) {
      for (int n = push_at_step(step); n > 0; --n) {
        // Numbering starts at 1, which keeps 0 free to mean silence.
        input->push(filled(common_audio_format(), 1024, ++pushed / 1000.0));
      }
      now += block_us;
      mixer.process();
      auto locked = output->lock();
      for (const AudioFrame& f : *locked) {
        if (value_of(f) > 0) {
          heard.push_back(value_of(f));
        }
      }
      locked->clear();
    }
    // Both runs use the same mixer, so the input is taken out before the next run adds its own.
    mixer.remove_input(input.get());
    return std::make_pair(pushed, heard);
  };

  // Steady, then six blocks without a frame, six at once, and steady again for three seconds.
  const auto [pushed, heard] = run([](int step) { return step < 50 ? 1 : step < 56 ? 0 : step == 56 ? 6 : 1; }, 200);
  ASSERT_FALSE(heard.empty());
  EXPECT_LE(pushed - heard.back(), 2) << "the sound stays late by that many blocks";

  // Two frames every other block: nothing dropped, nothing late.
  const auto [pairs, all] = run([](int step) { return step % 2 == 0 ? 2 : 0; }, 200);
  EXPECT_EQ(static_cast<int>(all.size()), pairs);
  EXPECT_LE(pairs - all.back(), 2);
}

TEST(AudioMixerSum, IntegerSumsSaturate) {
  const AudioFormat s16 = make_audio_format(test::interleaved_s16_stereo(), 48000);
  AudioFrame a = filled(s16, 16, 30000);
  AudioFrame b = filled(s16, 16, 10000);
  AudioFrame c = filled(s16, 16, -30000);
  AudioSample high = AudioMixer::sum({a.payload.get(), b.payload.get()}, {1.0f, 1.0f});
  // 30000 + 10000 is 40000, beyond the 16-bit range, so it is held at 32767 instead of wrapping to
  // a negative value. Likewise -60000 is held at -32768.
  EXPECT_EQ(reinterpret_cast<const std::int16_t*>(high.data.data())[3], 32767);
  AudioSample low = AudioMixer::sum({c.payload.get(), c.payload.get()}, {1.0f, 1.0f});
  EXPECT_EQ(reinterpret_cast<const std::int16_t*>(low.data.data())[3], -32768);
}

TEST(AudioSplitter, EveryOutputGetsIndependentCopiesInOrder) {
  // Declared first and so destroyed last, after the queues that still hold its frames.
  AudioFramePool pool;
  auto input = std::make_shared<AudioLockBuffer>(8);
  AudioSplitter splitter(input, common_audio_format());
  std::vector<std::shared_ptr<AudioLockBuffer>> outs;
  for (int i = 0; i < 3; ++i) {
    outs.push_back(std::make_shared<AudioLockBuffer>(8));
    splitter.add_output(outs.back(), common_audio_format());
  }
  EXPECT_TRUE(splitter.is_idle());
  for (std::int64_t t : {1, 2}) {
    input->push(AudioFrame{{t, planar_float_stereo()}, pool.get_frame(make_audio_meta_data(common_audio_format(), 8))});
  }
  // One call empties the input, passing on both waiting frames.
  splitter.process();
  EXPECT_EQ(input->size(), 0u);
  auto first = outs[0]->lock();
  auto second = outs[1]->lock();
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ(first->back().meta.time_stamp, 2);
  // The payload pointers differ, so a change made to one output's samples cannot show up in
  // another's.
  EXPECT_NE(first->front().payload.get(), second->front().payload.get());
}

struct SdlFixture : ::testing::Test {
  static void SetUpTestSuite() {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    raw_in = (test::fixture_dir() / "mic.raw").string();
    // One second of interleaved stereo at 48 kHz, for the disk driver to play as the microphone.
    std::vector<float> samples(48000 * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = (i % 2 == 0) ? 0.5f : -0.5f; // left +, right -
    }
    // The stream is a temporary that closes at the end of this statement, so the samples are on
    // disk before a device opens the file.
    std::ofstream(raw_in, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    ::setenv("SDL_DISKAUDIOFILEIN", raw_in.c_str(), 1);
    ::setenv("SDL_DISKAUDIOFILE", (test::fixture_dir() / "speaker.raw").string().c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
  }
  static inline std::string raw_in;
};

TEST_F(SdlFixture, FormatErrorsComeInOrder) {
  AudioFormat f = common_audio_format();
  f.description.is_signed = 0;
  try {
    AudioPlayDevice device(f);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Give Format Data Rep is Not Support");
  }
  // Starting again from a valid format leaves the layout as the single thing wrong, so the second
  // message cannot be caused by the sign flag.
  f = common_audio_format();
  f.description.layout = 2;
  try {
    AudioPlayDevice device(f);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Format Type not Supported");
  }
}

TEST_F(SdlFixture, CapturedBlocksComeDeinterleavedAndOddCallbackLengthsAreReblocked) {
  auto devices = list_audio_recording_devices();
  AudioRecordDevice mic(common_audio_format(), devices.empty() ? "" : devices[0]);
  auto output = std::make_shared<AudioLockBuffer>(64);
  mic.set_output(output);
  mic.play();
  // The time limit turns a device that delivers nothing into a failed ASSERT below instead of an
  // endless wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (output->size() < 3 && std::chrono::steady_clock::now() < end) {
    mic.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Recording is stopped first, so the device adds nothing to the counts taken below.
  mic.stop();
  auto locked = output->lock();
  ASSERT_GE(locked->size(), 3u);
  // The file alternates left and right, but a block is planar: samples 0 to 1023 are left at 0.5,
  // and right starts at 1024 with -0.5.
  const float* block = reinterpret_cast<const float*>(locked->front().payload->data.data());
  EXPECT_FLOAT_EQ(block[0], 0.5f);
  EXPECT_FLOAT_EQ(block[1023], 0.5f);
  EXPECT_FLOAT_EQ(block[1024], -0.5f);
  EXPECT_LE(locked->front().meta.time_stamp, locked->back().meta.time_stamp);

  // A callback of another length than a block is cut into whole blocks, inside the callback.
  const std::size_t before = mic.capture().waiting();
  // Eight bytes hold one stereo float sample, so this is 1500 samples. Two calls bring 3000, which
  // makes two blocks of 1024 and leaves 952 over.
  std::vector<unsigned char> odd(8 * 1500, 0);
  mic.capture().on_audio(odd.data(), static_cast<int>(odd.size()));
  mic.capture().on_audio(odd.data(), static_cast<int>(odd.size()));
  // The waiting queue holds ten blocks at most, hence the upper bound.
  EXPECT_EQ(mic.capture().waiting(), std::min<std::size_t>(before + 2, 10));

  // A callback that fails loses its data, but the loss is counted and logged, never hidden.
  std::ostringstream log;
  // spdlog refuses a second logger of the same name, so the old one is dropped before
  // setup_logger() makes one that writes into the local stream.
  spdlog::drop("media");
  auto logger = setup_logger({std::make_shared<spdlog::sinks::ostream_sink_mt>(log)});
  logger->set_level(spdlog::level::info);
  mic.capture().on_audio(nullptr, 8192);
  EXPECT_EQ(mic.capture().failures(), 1u);
  logger->flush();
  EXPECT_NE(log.str().find("Audio Recording Callback Failed (1 so far)"), std::string::npos);
  // The registered logger still points at the local stream and must be gone before that stream is
  // destroyed.
  spdlog::drop("media");
}

TEST_F(SdlFixture, PlaybackDropsWhilePausedAndBoundsTheQueue) {
  AudioPlayDevice speaker(common_audio_format());
  auto input = std::make_shared<AudioLockBuffer>(200);
  speaker.set_input(input);
  // A new device starts paused, and process() must still drain its input in that state.
  EXPECT_FALSE(speaker.is_running());
  for (int i = 0; i < 5; ++i) {
    input->push(filled(common_audio_format(), 1024, 0.1));
  }
  EXPECT_FALSE(speaker.is_idle());
  speaker.process();
  EXPECT_TRUE(speaker.is_idle());
  EXPECT_EQ(speaker.queued_bytes(), 0u); // paused: nothing piles up

  speaker.play();
  // 400 frames of 1024 samples are about 8.5 seconds of sound, offered as fast as the loop runs,
  // so the limit and not the pace of the input has to bound the queue.
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 100; ++i) {
      input->push(filled(common_audio_format(), 1024, 0.1));
    }
    speaker.process();
  }
  EXPECT_LE(speaker.queued_bytes(), speaker.queue_limit()); // a frame goes in only when all of it fits
  speaker.pause();
}

// Sound must not take over the process's signals: a terminal's Ctrl+C or the session's SIGTERM still ends
// the program instead of becoming an event nobody reads.
TEST(AudioSystem, LeavesTheProcessSignalsAlone) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction before {};
    // With a null new action, sigaction() just reports the current one and changes nothing.
    ASSERT_EQ(sigaction(signal, nullptr, &before), 0);
    {
      // Held until the end of the block, so the handlers are read while the sound system is up.
      auto system = audio::SDLSystem::acquire();
      struct sigaction during {};
      ASSERT_EQ(sigaction(signal, nullptr, &during), 0);
      EXPECT_EQ(during.sa_handler, before.sa_handler) << signal;
    }
  }
}

// The sound library's complaints (a start without a sound card prints eight of them) go to the log, not the
// terminal. The terminal is read from the process's own error stream, through a file put in its place.
TEST(AudioSystem, SoundLibraryMessagesGoToTheLogNotTheTerminal) {
  ::setenv("SDL_AUDIODRIVER", "alsa", 1);
  std::ostringstream log;
  spdlog::drop("media");
  auto logger = setup_logger({std::make_shared<spdlog::sinks::ostream_sink_mt>(log)});
  logger->set_level(spdlog::level::info);
  const std::string captured = (std::filesystem::temp_directory_path() / "kelvo-alsa-stderr.txt").string();
  // Text buffered so far is written out now, or it would land in the capture file and look like a
  // message from the library.
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open(captured.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  // Checked before descriptor 2 is replaced, so a failed open leaves the real error stream in
  // place.
  ASSERT_GE(file, 0);
  ::dup2(file, 2);
  // Opening the speaker is where a machine without a sound card has the library complain.
  try {
    // Whether the device opens does not matter here; a runtime_error is swallowed because the test
    // is about where the messages go.
    AudioPlayDevice speaker(common_audio_format());
  } catch (const std::runtime_error&) {
  }
  // Flushed while descriptor 2 still points at the file, so that buffered messages are counted as
  // terminal output.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  logger->flush();
  std::ifstream in(captured);
  const std::string terminal((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(captured);
  EXPECT_EQ(terminal.find("ALSA lib"), std::string::npos) << terminal;
  // Without a sound card the library has something to say; with one it may well say nothing.
  if (!std::filesystem::exists("/proc/asound/card0")) {
    EXPECT_NE(log.str().find("ALSA lib"), std::string::npos) << log.str();
  }
  // Drops the logger that writes into the local stream, before the stream goes away.
  spdlog::drop("media");
}

TEST(AudioInterleave, LongPlanarFramesInterleavePiecewise) {
  AudioFrame frame = filled(common_audio_format(), 5000, 0.0);
  auto* samples = reinterpret_cast<float*>(frame.payload->data.data());
  // Left counts up and right counts down, so a value shows both its channel and its position.
  for (int i = 0; i < 5000; ++i) {
    samples[i] = static_cast<float>(i);
    samples[5000 + i] = static_cast<float>(-i);
  }
  std::vector<float> out(2 * 904);
  // Starts at sample 4096 and takes the remaining 904 of 5000. The last right value, at index 2 *
  // 903 + 1, is therefore -4999.
  audio::interleave(*frame.payload, 4096, 904, reinterpret_cast<unsigned char*>(out.data()));
  EXPECT_EQ(out[0], 4096.0f);
  EXPECT_EQ(out[1], -4096.0f);
  EXPECT_EQ(out[2 * 903 + 1], -4999.0f);
  AudioFrame mono = filled(make_audio_format(test::interleaved_s16_stereo(), 48000), 4, 0);
  mono.payload->meta.format.description.planar = 1;
  mono.payload->meta.format.description.bits[1] = 8;
  // The description was altered after the frame was filled, and interleave() must refuse it by
  // throwing.
  EXPECT_THROW(audio::interleave(*mono.payload, 0, 4, reinterpret_cast<unsigned char*>(out.data())),
               std::invalid_argument);
}

} // namespace
} // namespace ostrel::media
