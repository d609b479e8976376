// The recording sink and its writer, checked by decoding what they wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/mp4_url_sink.h"
#include "mp4_decode.h"

namespace {

using namespace ostrel;
using namespace mp4_test;
namespace fs = std::filesystem;

class RecordingTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kelvo_mp4_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string file(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

constexpr std::uint32_t W = 320, H = 240;

void expect_upright_colours(const utils::Image& rgb, int n) {
  const auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
    for (int i = 0; i < 3; ++i) {
      if (std::abs(got[i] - want[i]) > 12) {
        return false;
      }
    }
    return true;
  };
  const std::uint64_t w = rgb.meta.size.width, h = rgb.meta.size.height;
  EXPECT_TRUE(near(rgb_at(rgb, w / 4, h / 8), {230, 0, 0})) << "top left of picture " << n;
  EXPECT_TRUE(near(rgb_at(rgb, 3 * w / 4, h / 8), {0, 230, 0})) << "top right of picture " << n;
  EXPECT_TRUE(near(rgb_at(rgb, w / 4, 7 * h / 8), {0, 0, 230})) << "bottom left of picture " << n;
  EXPECT_TRUE(near(rgb_at(rgb, 3 * w / 4, 7 * h / 8), {230, 230, 230})) << "bottom right of picture " << n;
}

// Every picture in order and upright, the whole tone, and nothing lost at the
// end: a normal stop drains both encoders.
TEST_F(RecordingTest, DecodesBackEveryFrameUprightWithTheWholeTone) {
  const std::string path = file("take.mp4");
  auto sink = kelvo::create_file_sink(path, video_info(W, H), {audio_info()});
  ASSERT_TRUE(sink->set_state(0));
  constexpr int frames = 45;
  constexpr std::uint64_t samples = 48000 * frames / 30;
  auto video = sink->get_video_stream(0);
  auto audio = sink->get_audio_stream(0);
  std::uint64_t sent = 0;
  for (int i = 0; i < frames; ++i) {
    const std::int64_t t = i * 1'000'000LL / 30;
    EXPECT_TRUE(video->write_frame(video_frame(numbered_picture(W, H, static_cast<std::uint32_t>(i)), t)));
    while (sent * 1'000'000 / 48000 < static_cast<std::uint64_t>(t) + 33'333 && sent < samples) {
      const std::uint64_t n = std::min<std::uint64_t>(1024, samples - sent);
      EXPECT_FALSE(audio->write_frame(tone_frame(sent, n, 440.0, static_cast<std::int64_t>(sent * 1'000'000 / 48000))));
      sent += n;
    }
  }
  ASSERT_TRUE(sink->set_state(1));
  EXPECT_EQ(sink->get_state(), 1);

  const Decoded d = decode(path);
  EXPECT_FALSE(d.read_error);
  EXPECT_EQ(d.video_codec, "h264");
  EXPECT_EQ(d.profile, 100); // High
  ASSERT_EQ(d.pictures.size(), static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    EXPECT_EQ(read_number(d.pictures[i]), i) << "picture " << i;
    expect_upright_colours(d.pictures[i], i);
  }
  utils::write_png(KELVO_SNAPSHOT_DIR "/decoded_picture_37.png", d.pictures[37]);
  // The header goes out before any sample, so there is no edit list: the first picture of a track that
  // starts later than the sound is stretched back to the start, and the time span is counted from the second.
  EXPECT_NEAR(d.times_us.back() - d.times_us[1], (frames - 2) * 1'000'000LL / 30, 2);
  EXPECT_EQ(d.audio_streams, 1);
  EXPECT_EQ(d.sample_rate, 48000);
  EXPECT_EQ(d.audio_channels, 2);
  // The decoder adds one frame of encoder delay at most.
  EXPECT_GE(d.audio_samples, static_cast<std::int64_t>(samples));
  EXPECT_LE(d.audio_samples, static_cast<std::int64_t>(samples + 2048));
}

// The sink swaps red and blue only for RGBA frames; other 4-byte layouts are
// flipped and written as they are (B, G, R, A already).
TEST_F(RecordingTest, SwapsOnlyRgbaFrames) {
  const std::string path = file("bgra.mp4");
  auto sink = kelvo::create_file_sink(path, video_info(64, 64), {});
  ASSERT_TRUE(sink->set_state(0));
  utils::Image rgba(utils::ImgSize{64, 64}, utils::pixel::rgba8);
  utils::Image bgra(utils::ImgSize{64, 64}, utils::pixel::bgra8);
  for (std::size_t i = 0; i < rgba.data.size(); i += 4) {
    const std::uint8_t red_rgba[4] = {220, 0, 0, 255};
    const std::uint8_t red_bgra[4] = {0, 0, 220, 255};
    std::copy_n(red_rgba, 4, rgba.data.data() + i);
    std::copy_n(red_bgra, 4, bgra.data.data() + i);
  }
  auto video = sink->get_video_stream(0);
  EXPECT_TRUE(video->write_frame(video_frame(std::move(rgba), 0)));
  EXPECT_TRUE(video->write_frame(video_frame(std::move(bgra), 33'333)));
  EXPECT_FALSE(video->write_frame(video_frame(numbered_picture(32, 32, 1), 66'666))) << "another size: refused";
  sink->set_state(1);
  const Decoded d = decode(path);
  ASSERT_EQ(d.pictures.size(), 2u);
  for (const auto& p : d.pictures) {
    const auto c = rgb_at(p, 32, 32);
    EXPECT_NEAR(c[0], 220, 12);
    EXPECT_NEAR(c[1], 0, 12);
    EXPECT_NEAR(c[2], 0, 12);
  }
}

// Playing after a stop records a new take beside the last one, never over it: each take decodes whole in its own
// file, a file already there is passed by, and asking for the current state changes nothing.
TEST_F(RecordingTest, EachTakeGoesToANewFile) {
  const std::string path = file("again.mp4");
  std::ofstream(file("again-3.mp4")) << "not ours";
  auto sink = kelvo::create_file_sink(path, video_info(W, H), {});
  EXPECT_TRUE(sink->set_state(1));
  EXPECT_FALSE(fs::exists(path));
  auto video = sink->get_video_stream(0);
  const struct {
    int pictures;
    const char* file;
  } takes[] = {{10, "again.mp4"}, {4, "again-2.mp4"}, {6, "again-4.mp4"}};
  for (const auto& take : takes) {
    ASSERT_TRUE(sink->set_state(0));
    EXPECT_TRUE(sink->set_state(0));
    for (int i = 0; i < take.pictures; ++i) {
      video->write_frame(video_frame(numbered_picture(W, H, static_cast<std::uint32_t>(100 + i)), i * 33'333));
    }
    ASSERT_TRUE(sink->set_state(1));
  }
  for (const auto& take : takes) {
    const Decoded d = decode(file(take.file));
    ASSERT_EQ(d.pictures.size(), static_cast<std::size_t>(take.pictures)) << take.file;
    EXPECT_EQ(read_number(d.pictures.front()), 100) << take.file;
  }
  std::string kept;
  std::getline(std::ifstream(file("again-3.mp4")), kept);
  EXPECT_EQ(kept, "not ours");
  EXPECT_FALSE(video->write_frame(video_frame(numbered_picture(W, H, 0), 0))) << "off: nothing written";
  EXPECT_FALSE(sink->get_video_stream(1));
  EXPECT_THROW(sink->get_audio_stream(0), std::out_of_range);
  // A streaming address is sent to again, and a first take goes where it was asked to.
  EXPECT_EQ(kelvo::win::take_path("srt://127.0.0.1:9000", 2), "srt://127.0.0.1:9000");
  EXPECT_EQ(kelvo::win::take_path(path, 1), path);
}

// Pictures pushed faster than the recording's rate (an editor drawing 40-60 a second into a 30 a second
// recording) leave at most that many in each second of the file, still nearly that many; slower ones all stay.
TEST_F(RecordingTest, ARecordingHoldsAtMostItsRateInEverySecond) {
  const struct {
    int pushed_per_second;
    int least_kept; // of three seconds' pictures
  } rates[] = {{43, 87}, {60, 87}, {24, 72}};
  for (const auto& rate : rates) {
    SCOPED_TRACE(std::to_string(rate.pushed_per_second) + " pushed a second");
    const std::string path = file("rate_" + std::to_string(rate.pushed_per_second) + ".mp4");
    auto sink = kelvo::create_file_sink(path, video_info(64, 48, 30), {});
    ASSERT_TRUE(sink->set_state(0));
    for (int i = 0; i < 3 * rate.pushed_per_second; ++i) {
      sink->get_video_stream(0)->write_frame(video_frame(numbered_picture(64, 48, static_cast<std::uint32_t>(i)),
                                                         i * 1'000'000LL / rate.pushed_per_second));
    }
    ASSERT_TRUE(sink->set_state(1));
    const Decoded d = decode(path);
    EXPECT_GE(static_cast<int>(d.times_us.size()), std::min(rate.least_kept, 3 * rate.pushed_per_second));
    std::map<std::int64_t, int> per_second;
    for (const std::int64_t t : d.times_us) {
      ++per_second[t / 1'000'000];
    }
    for (const auto& [second, count] : per_second) {
      EXPECT_LE(count, 30) << "second " << second;
    }
  }
}

// Descriptions the writer cannot use fail the switch-on and leave the sink
// off; pushes then write nothing and never raise.
TEST_F(RecordingTest, RefusedDescriptionsLeaveTheSinkOff) {
  struct Case {
    const char* what;
    media::VideoInfo video;
    std::vector<media::AudioInfo> audio;
    std::string path;
  };
  auto no_rate = video_info(W, H);
  no_rate.frame_rate_num = 0;
  auto no_den = video_info(W, H);
  no_den.frame_rate_den = 0;
  auto no_size = video_info(0, H);
  auto silent = audio_info();
  silent.sample_rate = 0;
  const std::vector<Case> cases = {
      {"zero frame rate", no_rate, {}, file("a.mp4")},
      {"zero time base denominator", no_den, {}, file("b.mp4")},
      {"zero width", no_size, {}, file("c.mp4")},
      {"zero sample rate", video_info(W, H), {silent}, file("d.mp4")},
      {"folder that does not exist", video_info(W, H), {}, file("missing/e.mp4")},
      {"unknown streaming address", video_info(W, H), {}, "rtmp://127.0.0.1:1/live/none"},
  };
  for (const auto& c : cases) {
    auto sink = kelvo::create_file_sink(c.path, c.video, c.audio);
    EXPECT_ANY_THROW(sink->set_state(0)) << c.what;
    EXPECT_EQ(sink->get_state(), 1) << c.what;
    bool pushed = true;
    EXPECT_NO_THROW(pushed = sink->get_video_stream(0)->write_frame(video_frame(numbered_picture(W, H, 1), 0)))
        << c.what;
    EXPECT_FALSE(pushed) << c.what;
    if (c.path.find("://") == std::string::npos) {
      EXPECT_FALSE(fs::exists(c.path)) << c.what;
    }
  }
}

// H.264 takes even sizes only: an odd picture is recorded one row and column
// smaller instead of failing.
TEST_F(RecordingTest, OddSizesAreRecordedCutToEven) {
  const std::string path = file("odd.mp4");
  auto sink = kelvo::create_file_sink(path, video_info(321, 241), {});
  ASSERT_TRUE(sink->set_state(0));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(sink->get_video_stream(0)->write_frame(video_frame(numbered_picture(321, 241, 7), i * 33'333)));
  }
  sink->set_state(1);
  const Decoded d = decode(path);
  ASSERT_EQ(d.pictures.size(), 3u);
  EXPECT_EQ(d.pictures[0].meta.size, (utils::ImgSize{320, 240}));
  EXPECT_EQ(read_number(d.pictures[0]), 7);
}

// F32 planar stereo becomes 16-bit interleaved stereo, held at full scale.
TEST(AudioConversion, FloatPlanarBecomesClampedInterleaved) {
  const std::vector<std::pair<float, std::int16_t>> table = {{1.0f, 32767}, {-1.0f, -32767}, {0.5f, 16383}, {0.0f, 0},
                                                             {1.5f, 32767}, {-2.0f, -32767}, {NAN, 0}};
  auto* s = new media::AudioSample();
  const std::uint64_t n = table.size();
  s->meta = media::make_audio_meta_data(media::common_audio_format(), n);
  s->meta.byte_size = 8 * n;
  s->data.resize(8 * n);
  for (std::size_t k = 0; k < n; ++k) {
    const float right = -table[k].first;
    std::memcpy(s->data.data() + 4 * k, &table[k].first, 4);
    std::memcpy(s->data.data() + 4 * n + 4 * k, &right, 4);
  }
  media::AudioFrame f;
  f.meta.time_stamp = 77;
  f.meta.description = media::planar_float_stereo();
  f.payload = media::DefaultClone<media::AudioSample>::make(s);

  const media::AudioFrame out = kelvo::win::convert_frame(f);
  EXPECT_EQ(out.meta.time_stamp, 77);
  EXPECT_TRUE(out.meta.description == kelvo::win::s16_interleaved_stereo());
  ASSERT_TRUE(out.payload);
  ASSERT_EQ(out.payload->meta.byte_size, 4 * n);
  EXPECT_EQ(out.payload->meta.sample_count, n);
  EXPECT_EQ(out.payload->meta.format.sample_rate, 48000u);
  for (std::size_t k = 0; k < n; ++k) {
    std::int16_t lr[2];
    std::memcpy(lr, out.payload->data.data() + 4 * k, 4);
    EXPECT_EQ(lr[0], table[k].second) << "left " << table[k].first;
    const std::int16_t right = table[k].second == 0 ? 0 : static_cast<std::int16_t>(-table[k].second);
    EXPECT_EQ(lr[1], right) << "right " << -table[k].first;
  }

  media::AudioFrame mono = f;
  mono.meta.description.channel_count = 1;
  mono.meta.description.layout = 0;
  media::AudioFrame s16_planar = f;
  s16_planar.meta.description = kelvo::win::s16_interleaved_stereo();
  s16_planar.meta.description.planar = 1;
  for (const auto* bad : {&mono, &s16_planar}) {
    try {
      kelvo::win::convert_frame(*bad);
      ADD_FAILURE() << "converted an unsupported format";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Audio Frame Format not supported");
    }
  }
}

TEST(WriterDurations, FollowTheTimeBases) {
  auto v = video_info(W, H, 25);
  EXPECT_EQ(kelvo::win::video_sample_duration(v), 400000u);
  v.frame_rate_num = 30;
  EXPECT_EQ(kelvo::win::video_sample_duration(v), 333333u);
  EXPECT_EQ(kelvo::win::audio_sample_duration(audio_info(), 1024), 213333u);
  v.frame_rate_num = 0;
  auto a = audio_info();
  a.sample_rate = 0;
  EXPECT_EQ(kelvo::win::video_sample_duration(v), 0u);
  EXPECT_EQ(kelvo::win::audio_sample_duration(a, 1024), 0u);
}

// A recording process killed outright leaves a file that plays up to its last
// whole fragment: at most one fragment (two seconds of key-frame interval)
// plus what the encoder held is lost.
TEST_F(RecordingTest, KilledRecordingStillDecodesUpToTheLastFragment) {
  const std::string path = file("killed.mp4");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    auto sink = kelvo::create_file_sink(path, video_info(W, H), {audio_info()});
    sink->set_state(0);
    auto video = sink->get_video_stream(0);
    auto audio = sink->get_audio_stream(0);
    for (std::uint32_t i = 0;; ++i) {
      const std::int64_t t = i * 1'000'000LL / 30;
      video->write_frame(video_frame(numbered_picture(W, H, i % 256), t));
      audio->write_frame(tone_frame(i * 1600, 1600, 440.0, t));
      ::write(pipe_fds[1], &i, sizeof i);
    }
  }
  ::close(pipe_fds[1]);
  std::uint32_t written = 0;
  while (written < 200 && ::read(pipe_fds[0], &written, sizeof written) == sizeof written) {
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::uint32_t last = written;
  while (::read(pipe_fds[0], &last, sizeof last) == sizeof last) {
  }
  ::close(pipe_fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::uint32_t frames_written = last + 1;

  const Decoded d = decode(path);
  ASSERT_FALSE(d.pictures.empty());
  // One fragment is 60 frames; the encoder holds up to about 20 more.
  EXPECT_GE(d.pictures.size() + 60 + 24, frames_written);
  EXPECT_LE(d.pictures.size(), frames_written);
  for (std::size_t i = 0; i < d.pictures.size(); ++i) {
    ASSERT_EQ(read_number(d.pictures[i]), static_cast<int>(i % 256)) << "picture " << i;
  }
  expect_upright_colours(d.pictures.back(), static_cast<int>(d.pictures.size() - 1));
  EXPECT_GT(d.audio_samples, 0);
  std::cout << "killed after " << frames_written << " frames, " << d.pictures.size() << " decoded\n";
}

} // namespace
