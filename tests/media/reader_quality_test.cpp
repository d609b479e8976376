// The reader on the odd files presenters bring: phone videos, 10-bit and palette pictures, alpha, joined
// transport streams, surround sound, cut-off and damaged files. References come from the `ffmpeg` command.

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include "fixtures.h"
#include "media/logger.h"
#include "media/video_reader.h"
#include "media/video_reader_wrap.h"

namespace ostrel::media {
namespace {

using test::make_media;

// A file that cannot be opened gives an empty vector, not an error, because the iterator of a
// failed stream equals the end iterator at once.
std::vector<unsigned char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes only the first `size` bytes, so a caller can make a cut-off file by passing less than the
// vector holds. `size` must not exceed `bytes.size()`. An existing file is replaced.
void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes, std::size_t size) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
}

// The first picture as the `ffmpeg` command shows it (turned upright by default), packed RGBA.
std::vector<unsigned char> ffmpeg_rgba(const std::string& path, const std::string& input_options,
                                       const std::string& output_options) {
  // Options before `-i` choose how the input is decoded, those after it how the picture is
  // converted. The path stands in single quotes for the shell, so it must not contain one. The
  // final `-` sends the raw pixels to the pipe, and `-nostdin` keeps the command off the test's
  // own input.
  const std::string command = "ffmpeg -nostdin -v error " + input_options + " -i '" + path + "' " + output_options +
                              " -frames:v 1 -f rawvideo -pix_fmt rgba -";
  std::vector<unsigned char> out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // The empty result shows up in the caller as a size mismatch with the reader's picture.
  if (pipe == nullptr) {
    return out;
  }
  std::array<unsigned char, 65536> chunk{};
  // The last chunk is usually short, so only the `n` bytes just read are appended; zero ends the
  // loop.
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  ::pclose(pipe);
  return out;
}

// A copy of an MP4 whose video track carries a display matrix turning it `degrees` clockwise, as phones write.
std::string turned_mp4(const std::string& source, int degrees) {
  auto bytes = read_bytes(source);
  const std::string tag = "tkhd";
  // Searches the raw bytes instead of walking the boxes and takes the first hit. That suits the
  // fixture, which has a single video track and so a single track header.
  auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  if (at == bytes.end()) {
    throw std::runtime_error("no track header");
  }
  // Points just past the four letters of the tag, at the version byte of the box.
  const std::size_t box = static_cast<std::size_t>(at - bytes.begin()) + 4;
  // Version and flags take 4 bytes. Times, track ID and duration with their padding take 20 bytes
  // in version 0, or 32 in version 1 with its 64-bit times. Two groups of 8 bytes follow before
  // the matrix. In version 0 it therefore starts at box + 40, in version 1 at box + 52.
  const std::size_t matrix = box + 4 + (bytes[box] == 1 ? 32 : 20) + 8 + 8;
  // The matrix holds 16.16 fixed-point numbers, so this is 1.0. Its last entry is 2.30 fixed
  // point, where 1.0 is 0x40000000. An angle other than 90, 180 or 270 leaves the identity in
  // place.
  const std::int32_t one = 0x10000;
  std::array<std::int32_t, 9> m{one, 0, 0, 0, one, 0, 0, 0, 0x40000000};
  if (degrees == 90) {
    m = {0, one, 0, -one, 0, 0, 0, 0, 0x40000000};
  } else if (degrees == 180) {
    m = {-one, 0, 0, 0, -one, 0, 0, 0, 0x40000000};
  } else if (degrees == 270) {
    m = {0, -one, 0, one, 0, 0, 0, 0, 0x40000000};
  }
  for (std::size_t i = 0; i < 9; ++i) {
    // MP4 stores numbers with the highest byte first. The unsigned copy makes the shifts of
    // negative entries plain bit moves: -1.0 is 0xFFFF0000 and is written as FF FF 00 00.
    const auto v = static_cast<std::uint32_t>(m[i]);
    for (std::size_t b = 0; b < 4; ++b) {
      bytes[matrix + 4 * i + b] = static_cast<unsigned char>(v >> (24 - 8 * b));
    }
  }
  const std::string path = (test::fixture_dir() / ("turned_" + std::to_string(degrees) + ".mp4")).string();
  write_bytes(path, bytes, bytes.size());
  return path;
}

// Calls `f` with every frame the stream gives until it ends.
template <typename Stream, typename F> void each_frame(const Stream& stream, F f) {
  // Any status other than 0 ends the loop, whether the stream has ended or is not active, so
  // callers check the frames or their count afterwards. The frame is replaced by the next read, so
  // `f` must not keep a reference to it.
  for (auto r = stream->read_frame(); r.status == 0; r = stream->read_frame()) {
    f(*r.frame);
  }
}

// The "media" logger over a string for the life of the object.
struct LogCapture {
  LogCapture() {
    // `setup_logger` returns a logger that was already set up, with its old sinks. Dropping it
    // first makes the new one write to this string.
    spdlog::drop("media");
    logger = setup_logger({std::make_shared<spdlog::sinks::ostream_sink_mt>(out)});
    logger->set_level(spdlog::level::info);
  }
  // The sink refers to `out`, so the registry must not keep handing out this logger once the
  // string is gone.
  ~LogCapture() { spdlog::drop("media"); }
  std::string text() {
    logger->flush();
    return out.str();
  }
  // Declared before the logger so that it is destroyed after it; the sink holds a reference to
  // this stream.
  std::ostringstream out;
  std::shared_ptr<spdlog::logger> logger;
};

struct PictureCase {
  std::string name;
  std::string file;
  std::string reference_input;  // how the `ffmpeg` command must decode it
  std::string reference_output; // and convert it: the reader scales bilinearly
  // The size after turning: a 64x32 picture turned by 90 or 270 degrees is 32x64.
  utils::ImgSize size;
};

// Pictures the reader once refused or showed wrongly come out as the `ffmpeg` command shows them.
TEST(MediaFileReaderPictures, TurnedWideAndAlphaSourcesMatchTheFfmpegCommand) {
  const auto plain = make_media("to_turn.mp4", "-f lavfi -i testsrc=s=64x32:r=25:d=0.2 -c:v libx264 -pix_fmt yuv420p");
  const std::vector<PictureCase> cases = {
      {"turned 90", turned_mp4(plain, 90), "", "", {32, 64}},
      {"turned 180", turned_mp4(plain, 180), "", "", {64, 32}},
      {"turned 270", turned_mp4(plain, 270), "", "", {32, 64}},
      {"10-bit HEVC",
       make_media("hevc10.mkv", "-f lavfi -i testsrc=s=64x32:r=25:d=0.2 -c:v libx265 -pix_fmt yuv420p10le "
                                "-x265-params log-level=none"),
       "",
       "-vf scale=flags=bilinear",
       {64, 32}},
      {"GIF palette", make_media("palette.gif", "-f lavfi -i testsrc=s=64x32:r=10:d=0.3"), "", "", {64, 32}},
      {"packed BGR",
       make_media("bgr.nut", "-f lavfi -i testsrc=s=32x32:d=0.2 -c:v rawvideo -pix_fmt bgr24"),
       "",
       "",
       {32, 32}},
      {"VP9 with alpha",
       make_media("alpha.webm", "-f lavfi -i testsrc=s=64x32:r=25:d=0.2,format=yuva420p,colorchannelmixer=aa=0.5 "
                                "-c:v libvpx-vp9 -pix_fmt yuva420p -auto-alt-ref 0"),
       "-c:v libvpx-vp9",
       "",
       {64, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = create_media_source_from_file(c.file, utils::pixel::rgba8);
    // Asked before the source is set to play, so the announced size must already take the turn
    // into account.
    EXPECT_EQ(source->get_video_stream(0)->frame_size(), c.size);
    source->set_state(0);
    auto r = source->get_video_stream(0)->read_frame();
    ASSERT_EQ(r.status, 0);
    const auto& ours = r.frame->payload->data;
    ASSERT_EQ(r.frame->payload->meta.size, c.size);
    const auto reference = ffmpeg_rgba(c.file, c.reference_input, c.reference_output);
    // Must hold before the loop below, which uses one index for both pictures.
    ASSERT_EQ(reference.size(), ours.size());
    double difference = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      difference += std::abs(static_cast<int>(ours[i]) - static_cast<int>(reference[i]));
    }
    // The mean difference per byte, over all four channels. A 64x32 picture has 8192 bytes, so the
    // differences may add up to just under 16384. Small rounding differences pass, while a picture
    // turned the wrong way does not.
    EXPECT_LT(difference / static_cast<double>(ours.size()), 2.0);
    if (c.name == "VP9 with alpha") {
      // Byte 3 is the alpha of the first pixel; the filter halves 255 to about 128.
      EXPECT_NEAR(ours[3], 128, 4); // the alpha the stream carries
    }
  }
}

TEST(MediaFileReaderPictures, TurnedStreamsConvertToEveryRequestedFormat) {
  const auto plain = make_media("to_turn.mp4", "-f lavfi -i testsrc=s=64x32:r=25:d=0.2 -c:v libx264 -pix_fmt yuv420p");
  const auto file = turned_mp4(plain, 90);
  // The formats cover planes with different chroma sizes, a fourth plane for alpha, and packed
  // pixels. Only size and format are checked here; the turned pixels themselves are compared in
  // RGBA by the test above.
  for (const auto& format :
       {utils::pixel::yuv420p, utils::pixel::yuv422p, utils::pixel::yuva444p, utils::pixel::rgb8}) {
    auto source = create_media_source_from_file(file, format);
    source->set_state(0);
    auto r = source->get_video_stream(0)->read_frame();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.frame->payload->meta.size, (utils::ImgSize{32, 64}));
    EXPECT_EQ(r.frame->payload->meta.format, format);
  }
}

struct TimelineCase {
  std::string name;
  std::string second_part_options;
};

// Two transport streams joined: the clock of the second restarts (or leaps a minute ahead); stamps go on.
TEST(MediaFileReaderTimes, JoinedTransportStreamsKeepCounting) {
  const std::string part = "-f lavfi -i testsrc=s=64x48:r=25:d=1 -f lavfi -i sine=d=1 -c:v libx264 -pix_fmt yuv420p "
                           "-c:a aac";
  const auto first = make_media("part.ts", part);
  // Without an option the second part starts its clock where the first one did, so raw stamps
  // would jump back by about a second. With the offset they would jump ahead by about a minute.
  for (const TimelineCase& c : {TimelineCase{"restarted", ""}, TimelineCase{"leaping", " -output_ts_offset 60"}}) {
    SCOPED_TRACE(c.name);
    const auto second = make_media("part_" + c.name + ".ts", part + c.second_part_options);
    const auto joined = (test::fixture_dir() / ("joined_" + c.name + ".ts")).string();
    {
      // The block closes the joined file, so all its bytes are written before the reader opens it.
      std::ofstream out(joined, std::ios::binary);
      out << std::ifstream(first, std::ios::binary).rdbuf() << std::ifstream(second, std::ios::binary).rdbuf();
    }
    auto source = create_media_source_from_file(joined, utils::pixel::rgba8);
    source->set_state(0);
    std::vector<std::int64_t> video;
    each_frame(source->get_video_stream(0), [&](const VideoFrame& f) { video.push_back(f.meta.time_stamp); });
    // Two parts of 25 frames make 50; up to five may be missing around the joint.
    ASSERT_GE(video.size(), 45u);
    for (std::size_t i = 1; i < video.size(); ++i) {
      ASSERT_GT(video[i], video[i - 1]) << i;
      // Frames are 40000 µs apart, so this bound allows a gap of a few lost frames but not the
      // leap of a minute.
      ASSERT_LT(video[i] - video[i - 1], 200000) << i;
    }
    // The last of 50 frames starts at 49 * 40000 = 1960000 µs.
    EXPECT_NEAR(static_cast<double>(video.back()), 1.96e6, 1.5e5);
    std::int64_t last_audio = -1;
    // The sound is read only after the picture has run to its end, so the source must still
    // deliver it then. Equal stamps are accepted here, unlike for the video; the -1 lets the first
    // one be 0.
    each_frame(source->get_audio_stream(0), [&](const AudioFrame& f) {
      EXPECT_GE(f.meta.time_stamp, last_audio);
      last_audio = f.meta.time_stamp;
    });
    EXPECT_NEAR(static_cast<double>(last_audio), 2.0e6, 2e5);
  }
}

TEST(MediaFileReaderTimes, LengthAndFrameCountComeFromTheContainer) {
  auto mkv = create_media_source_from_file(test::numbered_video(2), utils::pixel::rgba8);
  auto stream = mkv->get_video_stream(0);
  ASSERT_TRUE(stream->duration());
  EXPECT_NEAR(static_cast<double>(*stream->duration()), 2e6, 50000);
  EXPECT_EQ(stream->frame_count(), 50);
  const auto mp4 = make_media("counted.mp4", "-f lavfi -i testsrc=s=64x48:r=25:d=1 -c:v libx264 -pix_fmt yuv420p");
  auto source = create_media_source_from_file(mp4, utils::pixel::rgba8);
  stream = source->get_video_stream(0);
  EXPECT_EQ(stream->frame_count(), 25);
  ASSERT_TRUE(stream->duration());
  EXPECT_NEAR(static_cast<double>(*stream->duration()), 1e6, 50000);
  source.reset(); // a stream kept past its source answers empty instead of reading freed memory
  EXPECT_EQ(stream->frame_count(), std::nullopt);
  EXPECT_EQ(stream->frame_size(), (utils::ImgSize{}));
  // Status 2 is also what a source that is not playing answers, so a caller needs no separate case
  // for a source that is gone.
  EXPECT_EQ(stream->read_frame().status, 2);
}

// Root mean square of the left channel of every frame of audio stream 0 (planar float after the downmix).
double left_rms(const std::string& path) {
  auto source = create_media_source_from_file(path, utils::pixel::rgba8);
  source->set_state(0);
  double sum = 0;
  std::uint64_t n = 0;
  each_frame(source->get_audio_stream(0), [&](const AudioFrame& f) {
    const AudioSample& s = *f.payload;
    EXPECT_EQ(f.meta.description, planar_float_stereo());
    // In planar data the left channel is the first `sample_count` floats of the buffer, so the
    // loop needs no stride. `sample_count` counts the samples of one channel, not of both.
    const auto* left = reinterpret_cast<const float*>(s.data.data());
    for (std::uint64_t i = 0; i < s.meta.sample_count; ++i) {
      sum += static_cast<double>(left[i]) * left[i];
    }
    n += s.meta.sample_count;
  });
  // Without samples the result is 0 instead of a division by zero; the test below then fails on
  // its lower bound for the reference.
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST(MediaFileReaderSound, SurroundIsDownmixedAtOneLoudnessWhateverItsSampleFormat) {
  const std::string six = "-f lavfi -i testsrc=s=32x32:r=25:d=1 -f lavfi -i sine=f=440:d=1,volume=0.5 -ac 6 "
                          "-c:v ffv1 -pix_fmt yuv420p -c:a ";
  const double reference = left_rms(make_media("six_f32.nut", six + "pcm_f32le"));
  ASSERT_GT(reference, 0.01);
  for (const char* codec : {"pcm_s16le", "pcm_u8", "pcm_s32le", "aac"}) {
    const double rms = left_rms(make_media(std::string("six_") + codec + ".nut", six + codec));
    // The ratio in decibels: 0.5 dB is about 6 % in amplitude. Silence would give minus infinity
    // and fail as well.
    EXPECT_NEAR(20 * std::log10(rms / reference), 0.0, 0.5) << codec;
  }
}

// A frame that cannot be mixed down (14 channels of no known layout) is skipped and counted, never thrown.
TEST(MediaFileReaderSound, UnreadableAudioFramesAreSkippedAndCounted) {
  std::string merge = "sine=d=0.5,asplit=14";
  std::string pads;
  for (int i = 0; i < 14; ++i) {
    pads += "[s" + std::to_string(i) + "]";
  }
  // The pad list is needed twice: first as the outputs of `asplit`, then as the inputs of
  // `amerge`. One sine becomes [s0] to [s13], and these are joined into a single stream of 14
  // channels.
  merge += pads + ";" + pads + "amerge=inputs=14";
  const auto file = make_media("fourteen.nut", "-f lavfi -i testsrc=s=32x32:d=0.5 -f lavfi -i '" + merge +
                                                   "' -c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le");
  // Set up before the reader exists, so that everything it logs lands in the string.
  LogCapture log;
  auto video_pool = std::make_shared<VideoFramePool>();
  auto audio_pool = std::make_shared<AudioFramePool>();
  VideoReader reader(video_pool, audio_pool, file, utils::pixel::rgba8);
  // The outer check catches an exception, the inner one expects no frame. Every audio frame has 14
  // channels, so the reader has none it can return.
  EXPECT_NO_THROW(EXPECT_FALSE(reader.read_audio_frame(0)));
  EXPECT_GT(reader.skipped_errors(), 0u);
  EXPECT_TRUE(reader.read_video_frame()); // the picture plays on
  EXPECT_NE(log.text().find("not readable"), std::string::npos);

  // Stereo joined by 5.1: the later frames are mixed down to the stream's own format.
  const std::string part = "-f lavfi -i testsrc=s=32x32:r=25:d=0.5 -f lavfi -i sine=d=0.5 -c:v libx264 "
                           "-pix_fmt yuv420p -c:a aac -ac ";
  const auto stereo = make_media("stereo_part.ts", part + "2");
  const auto surround = make_media("surround_part.ts", part + "6");
  const auto joined = (test::fixture_dir() / "stereo_then_surround.ts").string();
  {
    std::ofstream out(joined, std::ios::binary);
    out << std::ifstream(stereo, std::ios::binary).rdbuf() << std::ifstream(surround, std::ios::binary).rdbuf();
  }
  auto source = create_media_source_from_file(joined, utils::pixel::rgba8);
  // Read before playing, while only the stereo beginning can have shaped it. Each later frame,
  // surround ones included, must match it, since a consumer sets itself up from this format once.
  const AudioDescription announced = source->get_audio_stream(0)->audio_format();
  source->set_state(0);
  int frames = 0;
  each_frame(source->get_audio_stream(0), [&](const AudioFrame& f) {
    EXPECT_EQ(f.meta.description, announced);
    EXPECT_EQ(f.payload->data.size(), f.payload->meta.byte_size);
    ++frames;
  });
  // Half a second of AAC at 44100 Hz is about 22 frames of 1024 samples, so more than 40 means
  // that frames of the surround part came through too.
  EXPECT_GT(frames, 40);
}

TEST(MediaFileReaderEnds, ACutOffFileEndsWithAWarningAndACompleteOneWithout) {
  for (const char* name : {"whole.mkv", "whole.mp4"}) {
    SCOPED_TRACE(name);
    // `+faststart` moves the index of the MP4 to its front. Without it the first half of the file
    // would lack the index and could not be opened at all, instead of ending early.
    const auto whole = make_media(name, "-f lavfi -i testsrc=s=64x48:r=25:d=4 -f lavfi -i sine=d=4 -c:v libx264 "
                                        "-pix_fmt yuv420p -c:a aac -movflags +faststart");
    const auto bytes = read_bytes(whole);
    const auto cut = (test::fixture_dir() / (std::string("cut_") + name)).string();
    write_bytes(cut, bytes, bytes.size() / 2);
    for (const auto& [path, truncated] : {std::pair{whole, false}, std::pair{cut, true}}) {
      // A new capture for each file, so the warning of a cut file cannot count for another one.
      LogCapture log;
      auto source = create_media_source_from_file(path, utils::pixel::rgba8);
      source->set_state(0);
      int frames = 0;
      while (source->get_video_stream(0)->read_frame().status == 0) {
        ++frames;
      }
      // The whole clip has 4 s * 25 = 100 frames. The check works both ways: a cut file must give
      // fewer, a complete one must not.
      EXPECT_EQ(frames < 100, truncated);
      EXPECT_EQ(log.text().find("Media File Ended Early") != std::string::npos, truncated) << log.text();
    }
  }
}

TEST(MediaFileReaderEnds, FfmpegsOwnMessagesGoToTheMediaLogger) {
  const auto clean = make_media("clean_log.ts", "-f lavfi -i testsrc=s=128x96:r=25:d=2 -c:v libx264 -g 10 "
                                                "-pix_fmt yuv420p");
  auto bytes = read_bytes(clean);
  // Overwrites 3000 bytes from the middle on with a fixed pattern, so each run damages the file in
  // the same way. Transport packets are 188 bytes long and start with a sync byte; sparing every
  // 188th byte keeps the packets findable, and the damage reaches the decoder.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i) {
    if (i % 188 != 0) {
      bytes[i] = static_cast<unsigned char>(i * 31);
    }
  }
  const auto broken = (test::fixture_dir() / "broken_log.ts").string();
  write_bytes(broken, bytes, bytes.size());
  LogCapture log;
  ::testing::internal::CaptureStderr();
  {
    // The source lives only inside this block, so messages written while it closes are captured
    // too.
    auto source = create_media_source_from_file(broken, utils::pixel::rgba8);
    source->set_state(0);
    while (source->get_video_stream(0)->read_frame().status == 0) {
    }
  }
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(stderr_text, "");
  EXPECT_NE(log.text().find("FFmpeg: "), std::string::npos);
}

} // namespace
} // namespace ostrel::media
