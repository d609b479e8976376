/*
 * Generates small media files, opens them through the file source and checks the frames, stamps
 * and errors that come out. A test opens a source, sets state 0 to make it play, and reads frames
 * until the status is no longer 0. Status 1 marks the end of a stream, while status 2 answers
 * reads when the source is not playing. Other tests refuse special files, silent servers and
 * unsupported formats, or damage, join and delete files to see how reading goes on.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "media/video_reader_wrap.h"
#include "tests/support/later.h"
#include "tests/support/silent_server.h"

namespace ostrel::media {
namespace {

using test::make_media;

std::shared_ptr<IMediaSource> open(const std::string& path, const utils::pixel::Format& f = utils::pixel::rgba8) {
  return create_media_source_from_file(path, f);
}

// Collects frames up to `limit` or the end of the stream. Stopping with any status but 1 is
// reported as a failure, so a source that was never set to play does not pass for an empty one.
// Frames already read are still returned.
std::vector<VideoFrame> read_all_video(IMediaSource& source, std::size_t limit = 100000) {
  std::vector<VideoFrame> frames;
  auto stream = source.get_video_stream(0);
  while (frames.size() < limit) {
    auto r = stream->read_frame();
    if (r.status != 0) {
      EXPECT_EQ(r.status, 1);
      break;
    }
    frames.push_back(std::move(*r.frame));
  }
  return frames;
}

TEST(MediaFileReader, DecodesNumberedFramesInOrderAndRestartsAfterStop) {
  auto source = open(test::numbered_video());
  EXPECT_EQ(source->video_stream_count(), 1);
  EXPECT_EQ(source->audio_stream_count(), 1);
  EXPECT_EQ(source->get_state(), 2);
  EXPECT_EQ(source->get_video_stream(0)->read_frame().status, 2); // not active

  source->set_state(0);
  auto frames = read_all_video(*source);
  ASSERT_EQ(frames.size(), 50u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].payload->meta.size, (utils::ImgSize{64, 48}));
    EXPECT_EQ(test::frame_number(frames[i].payload->data.data()), static_cast<int>(i));
    // At 25 frames per second frame i is due at i * 40000 µs, so the last of the 50 has the stamp
    // 1960000.
    EXPECT_EQ(frames[i].meta.time_stamp, static_cast<std::int64_t>(i) * 40000);
  }
  // Reading again after the end repeats status 1; it neither restarts nor fails.
  EXPECT_EQ(source->get_video_stream(0)->read_frame().status, 1);

  // Stopping puts the source back to its beginning, so the next play starts with frame 0 again.
  source->set_state(2);
  source->set_state(0);
  auto again = source->get_video_stream(0)->read_frame();
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(test::frame_number(again.frame->payload->data.data()), 0);

  // In state 1 reads are refused just as in state 2.
  source->set_state(1);
  EXPECT_EQ(source->get_video_stream(0)->read_frame().status, 2);
  EXPECT_THROW(source->get_audio_stream(1), std::out_of_range);
}

TEST(MediaFileReader, RefusesFilesItCannotPlay) {
  const auto audio_only = make_media("audio_only.wav", "-f lavfi -i sine=d=0.2");
  try {
    open(audio_only);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "Video Stream Not present for source " + audio_only);
  }
  // A source format the scaler reads is played; a requested format outside the eight is refused.
  const auto bgr = make_media("bgr.nut", "-f lavfi -i testsrc=s=32x32:d=0.2 -c:v rawvideo -pix_fmt bgr24");
  EXPECT_NO_THROW(open(bgr));
  // The inner handler checks the text and throws again, so that the outer check still sees the
  // exception and its type. Without the second throw the outer check would fail.
  EXPECT_THROW(
      {
        try {
          open(bgr, utils::pixel::bgra8);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "No Supported Pixel Format");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(open((test::fixture_dir() / "missing.mkv").string()), std::runtime_error);
}

// What is no regular file is refused unopened, also behind a link; a link to a media file plays.
TEST(MediaFileReader, RefusesWhatIsNoRegularFile) {
  namespace fs = std::filesystem;
  // The process ID keeps test runs at the same time out of each other's folder; leftovers under
  // the same name are removed first.
  const fs::path dir = fs::temp_directory_path() / ("kelvo_reader_special_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder.mkv");
  ASSERT_EQ(::mkfifo((dir / "fifo.mkv").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo.mkv", dir / "fifo-link.mkv");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket.mkv").string();
  // Strictly less, because the terminating zero copied below needs a byte in the address as well.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding creates the socket file at that path; nothing ever has to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);

  for (const fs::path& path :
       {dir / "fifo.mkv", dir / "fifo-link.mkv", dir / "folder.mkv", dir / "socket.mkv", fs::path("/dev/zero")}) {
    SCOPED_TRACE(path.string());
    std::atomic<bool> waited{false};
    const test_support::Later rescue(std::chrono::seconds(10), [&] {
      // The writer end, opened and closed, lets a reader blocked in opening the FIFO go on.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      // Opening a FIFO for writing without blocking fails as long as nobody has it open for
      // reading. Success therefore means that the reader got as far as opening it, which is what
      // the flag records.
      if (fd >= 0) {
        waited = true;
        ::close(fd);
      }
    });
    try {
      open(path.string());
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Error in Opening Input Format Stream: " + path.string() + " is not a regular file");
    }
    EXPECT_FALSE(waited) << "the reader waited in opening it";
  }
  ::close(sock);

  // The counterpart to the FIFO link: the check goes by what the link leads to. One second of
  // video gives 25 frames.
  fs::create_symlink(test::numbered_video(1), dir / "link.mkv");
  auto linked = open((dir / "link.mkv").string());
  linked->set_state(0);
  EXPECT_EQ(read_all_video(*linked).size(), 25u);
  fs::remove_all(dir);
}

// A source that sends nothing cannot hold the open for ever: a loopback server that takes the connection and
// stays silent.
TEST(MediaFileReader, OpeningEndsAtItsDeadline) {
  test_support::SilentServer server;
  const std::string url = "tcp://127.0.0.1:" + std::to_string(server.port());
  // Well past the 5 s deadline, so it does not shape a passing run. If the deadline fails, hanging
  // up ends the wait and the test reports an error instead of blocking.
  const test_support::Later rescue(std::chrono::seconds(30), [&] { server.hang_up(); });
  try {
    open(url);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Error in Opening Input Format Stream: " + url + " did not open within 5 s");
  }
}

// Audio frames carry exactly their samples, also when the count is no multiple of 32 (the copy must not overrun).
TEST(MediaFileReader, OddSampleCountsPlanarAndInterleaved) {
  struct Case {
    const char* name;
    const char* codec;
    int bytes;
    bool planar;
  };
  for (const Case& c :
       {Case{"odd_s16.nut", "pcm_s16le", 2, false}, Case{"odd_s16p.nut", "pcm_s16le_planar", 2, true}}) {
    // `asetnsamples` cuts the sound into frames of 1000 samples, and 1000 = 31 * 32 + 8 leaves a
    // remainder of 8.
    const auto path = make_media(c.name, std::string("-f lavfi -i testsrc=s=32x32:d=0.5 -f lavfi -i sine=d=0.5 -ac 2 "
                                                     "-af asetnsamples=n=1000 -c:v ffv1 -pix_fmt yuv420p -c:a ") +
                                             c.codec);
    auto source = open(path);
    source->set_state(0);
    auto stream = source->get_audio_stream(0);
    EXPECT_EQ(stream->audio_format().planar, c.planar ? 1 : 0);
    auto r = stream->read_frame();
    ASSERT_EQ(r.status, 0) << c.name;
    const AudioSample& s = *r.frame->payload;
    EXPECT_EQ(s.meta.sample_count, 1000u);
    // Two channels of 2-byte samples make 1000 * 2 * 2 = 4000 bytes in both layouts, with no
    // padding from the decoder's buffers.
    EXPECT_EQ(s.data.size(), 1000u * 2 * static_cast<unsigned>(c.bytes));
  }
}

TEST(MediaFileReader, SurroundAndMonoStreamsAreOffered) {
  const auto surround = make_media("surround.mkv", "-f lavfi -i testsrc=s=32x32:d=0.5 -f lavfi -i sine=d=0.5 -ac 6 "
                                                   "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le");
  auto source = open(surround);
  auto stream = source->get_audio_stream(0);
  EXPECT_EQ(stream->audio_format().channel_count, 2); // downmixed to planar float
  EXPECT_EQ(stream->audio_format().is_float, 1);
  source->set_state(0);
  auto r = stream->read_frame();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.frame->meta.description, stream->audio_format());
  // Two channels of 4-byte floats are 8 bytes per sample position.
  EXPECT_EQ(r.frame->payload->data.size(), r.frame->payload->meta.sample_count * 8);

  const auto mono = make_media("mono.mkv", "-f lavfi -i testsrc=s=32x32:d=0.5 -f lavfi -i sine=d=0.5 -ac 1 "
                                           "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le");
  EXPECT_EQ(open(mono)->get_audio_stream(0)->audio_format().layout, 0);
}

TEST(MediaFileReader, LateFirstTimeStampAndMissingStampsStartNearZero) {
  // Two opposite cases: stamps that begin about 30 s in, and a raw H.264 stream that carries none,
  // so the reader has to supply them.
  const auto late = make_media("late.ts", "-f lavfi -i testsrc=s=64x48:r=25:d=1 -c:v libx264 -pix_fmt yuv420p "
                                          "-output_ts_offset 30");
  const auto raw = make_media("raw.h264", "-f lavfi -i testsrc=s=64x48:r=25:d=1 -c:v libx264 -pix_fmt yuv420p");
  for (const auto& path : {late, raw}) {
    auto source = open(path);
    source->set_state(0);
    auto frames = read_all_video(*source);
    ASSERT_GE(frames.size(), 20u) << path;
    EXPECT_LT(frames.front().meta.time_stamp, 100000) << path;
    EXPECT_GE(frames.front().meta.time_stamp, 0) << path;
    for (std::size_t i = 1; i < frames.size(); ++i) {
      EXPECT_GT(frames[i].meta.time_stamp, frames[i - 1].meta.time_stamp) << path;
      // The clip lasts one second. The bound is generous for that but far below 30 s, so an offset
      // that slips through later in the stream is caught too.
      EXPECT_LT(frames[i].meta.time_stamp, 5'000'000) << path;
    }
  }
}

TEST(MediaFileReader, DecodeErrorInTheMiddleIsSkipped) {
  // `-g 10` places a key frame at least every ten frames, so the decoder can recover soon after
  // the damage.
  const auto clean =
      make_media("clean.ts", "-f lavfi -i testsrc=s=128x96:r=25:d=4 -c:v libx264 -g 10 -pix_fmt yuv420p");
  const auto broken = (test::fixture_dir() / "broken.ts").string();
  {
    std::ifstream in(clean, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 3000 bytes are about 16 transport packets, a small part of the clip.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i) {
      if (i % 188 != 0) { // keep the transport packets' sync bytes: damage the payload
        bytes[i] = static_cast<char>(i * 31);
      }
    }
    std::ofstream(broken, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto source = open(broken);
  source->set_state(0);
  auto frames = read_all_video(*source);
  // The clip has 100 frames; up to 40 may be lost, but the stream must go on past the damaged
  // middle.
  EXPECT_GE(frames.size(), 60u);
  for (const auto& f : frames) {
    ASSERT_TRUE(f.payload);
    EXPECT_EQ(f.payload->meta.size, (utils::ImgSize{128, 96}));
  }
}

TEST(MediaFileReader, AlphaFormatsKeepTheirFourthPlane) {
  // The odd size of 33x17 has no even chroma halves, so plane sizes have to be rounded properly.
  const auto alpha = make_media("alpha.mkv", "-f lavfi -i color=c=red@0.5:s=33x17:d=0.2,format=yuva420p -c:v ffv1");
  {
    auto source = open(alpha);
    source->set_state(0);
    auto r = source->get_video_stream(0)->read_frame();
    ASSERT_EQ(r.status, 0);
    const auto* px = r.frame->payload->data.data();
    // Packed RGBA: byte 0 is the red of the first pixel, byte 3 its alpha, half of 255.
    EXPECT_GT(px[0], 200);
    EXPECT_NEAR(px[3], 128, 3);
  }
  auto source = open(alpha, utils::pixel::yuva420p);
  source->set_state(0);
  auto r = source->get_video_stream(0)->read_frame();
  ASSERT_EQ(r.status, 0);
  const utils::Image& image = *r.frame->payload;
  // The luma plane takes 33 * 17 = 561 bytes, so index 561 is the first alpha byte. The read is
  // only valid because both planes lie in one buffer without gaps.
  EXPECT_NEAR(image.plane_data(0)[33 * 17], 128, 3); // alpha rows follow the luma rows
}

TEST(MediaFileReader, ResolutionChangeRebuildsTheOutput) {
  const auto a = make_media("size_a.ts", "-f lavfi -i testsrc=s=64x48:r=25:d=0.4 -c:v libx264 -pix_fmt yuv420p");
  const auto b = make_media("size_b.ts", "-f lavfi -i testsrc=s=160x120:r=25:d=0.4 -c:v libx264 -pix_fmt yuv420p");
  const auto joined = (test::fixture_dir() / "joined.ts").string();
  {
    std::ofstream out(joined, std::ios::binary);
    out << std::ifstream(a, std::ios::binary).rdbuf() << std::ifstream(b, std::ios::binary).rdbuf();
  }
  auto source = open(joined);
  source->set_state(0);
  auto frames = read_all_video(*source);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().payload->meta.size, (utils::ImgSize{64, 48}));
  EXPECT_EQ(frames.back().payload->meta.size, (utils::ImgSize{160, 120}));
  for (const auto& f : frames) {
    // Each buffer must fit its own frame: 64 * 48 * 4 = 12288 bytes before the change, 160 * 120 *
    // 4 = 76800 after it.
    EXPECT_EQ(f.payload->data.size(), f.payload->meta.size.width * f.payload->meta.size.height * 4);
  }
}

TEST(MediaFileReader, StopWithTheFileGoneKeepsTheOldReader) {
  const auto copy = (test::fixture_dir() / "vanishing.mkv").string();
  // Works on a copy, since the file is deleted below and other tests use the shared clip.
  std::filesystem::copy_file(test::numbered_video(), copy, std::filesystem::copy_options::overwrite_existing);
  auto source = open(copy);
  source->set_state(0);
  ASSERT_EQ(source->get_video_stream(0)->read_frame().status, 0);
  std::filesystem::remove(copy);
  // Stopping opens the file anew to get back to the beginning, which fails now that it is gone.
  EXPECT_THROW(source->set_state(2), std::runtime_error);
  // The state changes to stopped even though the call threw, so a caller that catches the error
  // can play again.
  EXPECT_EQ(source->get_state(), 2);
  source->set_state(0);
  auto r = source->get_video_stream(0)->read_frame();
  // The old reader still has the deleted file open, and its data stays readable until it is
  // closed.
  EXPECT_EQ(r.status, 0);
}

} // namespace
} // namespace ostrel::media
