// Streaming destinations: the sink sends to an FFmpeg listener on loopback,
// which keeps what it receives; the received stream is decoded.
#include <ostream>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "capture/mp4_url_sink.h"
#include "media/media_manager.h"
#include "mp4_decode.h"
#include "support/log_capture.h"
#include "support/silent_server.h"

namespace {

using namespace ostrel;
using namespace mp4_test;
namespace fs = std::filesystem;

using test_support::free_port;

pid_t spawn(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// The child's exit status, or -1 after killing it when it outlived `limit`.
int wait_for(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

struct Destination {
  const char* scheme;
  std::string (*listen)(int port);
  std::string (*send)(int port);
  int socket_type;
  const char* received_container;
  friend void PrintTo(const Destination& d, std::ostream* os) { *os << d.scheme; }
};

const Destination destinations[] = {
    {"rtmp", [](int p) { return "rtmp://127.0.0.1:" + std::to_string(p) + "/live/x"; },
     [](int p) { return "rtmp://127.0.0.1:" + std::to_string(p) + "/live/x"; }, SOCK_STREAM, "flv"},
    {"srt", [](int p) { return "srt://127.0.0.1:" + std::to_string(p) + "?mode=listener"; },
     [](int p) { return "srt://127.0.0.1:" + std::to_string(p); }, SOCK_DGRAM, "mpegts"},
};

class StreamTest : public ::testing::TestWithParam<Destination> {};

TEST_P(StreamTest, ListenerReceivesADecodableStream) {
  if (std::string(FFMPEG_PROGRAM).empty()) {
    GTEST_SKIP() << "no ffmpeg program";
  }
  const Destination& d = GetParam();
  const fs::path out = fs::temp_directory_path() / ("kelvo_stream_" + std::to_string(::getpid()) + "_" + d.scheme);
  const int port = free_port(d.socket_type);
  const bool rtmp = std::string(d.scheme) == "rtmp";
  std::vector<std::string> args = {FFMPEG_PROGRAM, "-hide_banner", "-loglevel", "error", "-y"};
  if (rtmp) {
    args.insert(args.end(), {"-listen", "1"});
  }
  args.insert(args.end(), {"-i", d.listen(port), "-c", "copy", "-f", d.received_container, out.string()});
  const pid_t listener = spawn(args);
  ASSERT_GT(listener, 0);

  constexpr std::uint32_t W = 320, H = 240;
  auto sink = kelvo::create_file_sink(d.send(port), video_info(W, H), {audio_info()});
  // The listener needs a moment to open its port.
  bool on = false;
  for (int attempt = 0; attempt < 100 && !on; ++attempt) {
    try {
      on = sink->set_state(0);
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_TRUE(on) << "no connection to " << d.send(port);
  constexpr int frames = 60;
  auto video = sink->get_video_stream(0);
  auto audio = sink->get_audio_stream(0);
  for (int i = 0; i < frames; ++i) {
    const std::int64_t t = i * 1'000'000LL / 30;
    EXPECT_TRUE(video->write_frame(video_frame(numbered_picture(W, H, static_cast<std::uint32_t>(i)), t)));
    audio->write_frame(tone_frame(static_cast<std::uint64_t>(i) * 1600, 1600, 440.0, t));
    // Real-time pace, as a live stream runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sink->set_state(1);
  EXPECT_EQ(wait_for(listener, std::chrono::seconds(20)), 0);

  const Decoded got = decode(out.string());
  fs::remove(out);
  EXPECT_EQ(got.video_codec, "h264");
  EXPECT_EQ(got.audio_streams, 1);
  EXPECT_GT(got.audio_samples, 0);
  ASSERT_EQ(got.pictures.size(), static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    EXPECT_EQ(read_number(got.pictures[i]), i);
  }
  const auto top_left = rgb_at(got.pictures.back(), W / 4, H / 8);
  EXPECT_GT(top_left[0], 200) << "upright: red at the top left";
  EXPECT_LT(top_left[2], 30);
}

INSTANTIATE_TEST_SUITE_P(Destinations, StreamTest, ::testing::ValuesIn(destinations),
                         [](const auto& info) { return std::string(info.param.scheme); });

} // namespace

namespace {

// Destinations come from saved workspaces: anything but a streaming address
// is a file name, so other protocols are never reached.
TEST(StreamDestinations, OtherProtocolsAreFileNames) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string tcp = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  auto sink = kelvo::create_file_sink(tcp, mp4_test::video_info(64, 64), {});
  EXPECT_ANY_THROW(sink->set_state(0)) << "no folder named tcp:";
  EXPECT_LT(::accept(fd, nullptr, nullptr), 0) << "nothing connected to the listener";
  ::close(fd);

  const auto dir = fs::temp_directory_path() / ("kelvo_dest_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string piped = (dir / "pipe:1").string();
  auto file_sink = kelvo::create_file_sink(piped, mp4_test::video_info(64, 64), {});
  ASSERT_TRUE(file_sink->set_state(0));
  file_sink->set_state(1);
  EXPECT_TRUE(fs::exists(piped)) << "written as a file of that name";
  fs::remove_all(dir);
}

} // namespace

namespace {

// A server that takes the connection and never answers, or a port that refuses it: the switch-on fails once,
// within a few seconds, and says why.
TEST(StreamDestinations, UnansweredOrRefusedOpenFailsOnceSayingWhy) {
  test_support::SilentServer silent;
  const int refused = free_port();
  struct Case {
    std::string url;
    const char* reason;
  };
  const Case cases[] = {
      {"rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live/x", "timed out"},
      {"rtmp://127.0.0.1:" + std::to_string(refused) + "/live/x", "Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto sink = kelvo::create_file_sink(c.url, mp4_test::video_info(64, 64), {mp4_test::audio_info()});
    auto opened = std::async(std::launch::async, [&] {
      try {
        sink->set_state(0);
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
      return std::string("opened");
    });
    // Far above the open's own limit: only an open without one gets here.
    if (opened.wait_for(std::chrono::seconds(25)) != std::future_status::ready) {
      silent.hang_up();
      ADD_FAILURE() << "the open did not give up by itself";
    }
    const std::string what = opened.get();
    EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    EXPECT_EQ(sink->get_state(), 1);
  }
  EXPECT_EQ(silent.accepted(), 1) << "one attempt";
}

} // namespace

namespace {

// Pictures that do not compress, so that a stream fills the sockets' buffers within seconds.
utils::Image noise_picture(std::uint32_t w, std::uint32_t h, std::mt19937& random) {
  utils::Image image(utils::ImgSize{w, h}, utils::pixel::rgba8);
  for (auto& byte : image.data) {
    byte = static_cast<unsigned char>(random());
  }
  return image;
}

// A destination that stops taking the stream mid-way (its server is killed or hangs, a disk that is full) ends
// the recording once: the streamer stops itself, one line is logged, the user is told once, and the frames
// pushed after it are dropped without a word.
TEST(StreamEnd, LostDestinationStopsTheRecordingOnce) {
  struct Case {
    const char* what;
    int server_signal; // 0: no server, a file
    const char* reason;
  };
  const Case cases[] = {{"server killed", SIGKILL, "Cannot write to rtmp://"},
                        {"server hangs", SIGSTOP, "timed out"},
                        {"file full", 0, "File too large"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool server = c.server_signal != 0;
    if (server && std::string(FFMPEG_PROGRAM).empty()) {
      continue;
    }
    test_support::LogCapture log("media");
    media::MediaManager manager;
    pid_t listener = -1;
    std::string url;
    // A file that stops taking bytes once it holds 64 KiB (the header and a few pictures of noise), as a disk that
    // fills up mid-way; the limit is this process's alone and set back after the case.
    const auto file = std::filesystem::temp_directory_path() / ("stream_end_" + std::to_string(::getpid()) + ".mp4");
    rlimit size_limit{};
    ::getrlimit(RLIMIT_FSIZE, &size_limit);
    struct Restore {
      std::filesystem::path file;
      rlimit limit;
      ~Restore() {
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::filesystem::remove(file);
      }
    } restore{file, size_limit};
    if (!server) {
      url = file.string();
      std::signal(SIGXFSZ, SIG_IGN);
      size_limit.rlim_cur = 64 * 1024;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &size_limit), 0);
    }
    if (server) {
      url = "rtmp://127.0.0.1:" + std::to_string(free_port()) + "/live/x";
      listener =
          spawn({FFMPEG_PROGRAM, "-hide_banner", "-loglevel", "error", "-listen", "1", "-i", url, "-f", "null", "-"});
      ASSERT_GT(listener, 0);
    }
    // A hung server is noticed once the buffers between are full: large pictures at a high rate fill them fast.
    const bool hang = c.server_signal == SIGSTOP;
    const std::uint32_t W = hang ? 640 : 160, H = hang ? 360 : 120;
    media::VideoInfo info = mp4_test::video_info(W, H);
    if (hang) {
      info.bit_rate = 50'000'000;
    }
    std::mt19937 random(7);
    auto streamer = manager.create_media_streamer(kelvo::create_file_sink(url, info, {}));
    std::mutex mutex;
    std::vector<std::string> told;
    streamer->set_failure_handler([&](const std::string& why) {
      std::lock_guard lock(mutex);
      told.push_back(why);
    });
    const auto told_count = [&] {
      std::lock_guard lock(mutex);
      return told.size();
    };
    // The listener needs a moment to open its port.
    bool on = false;
    for (int attempt = 0; attempt < 100 && !on; ++attempt) {
      try {
        streamer->play();
        on = true;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    ASSERT_TRUE(on) << "no connection to " << url;
    media::IVideoSink* video = streamer->get_video_sink();
    int after = 0;
    // At most 30 s of frames; a second of them once the end was told.
    for (int i = 0; i < 900 && after < 30; ++i) {
      if (i == 30 && listener > 0) {
        ::kill(listener, c.server_signal);
      }
      video->push_frame(mp4_test::video_frame(c.server_signal != SIGKILL
                                                  ? noise_picture(W, H, random)
                                                  : mp4_test::numbered_picture(W, H, static_cast<std::uint32_t>(i)),
                                              0));
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
      after += told_count() > 0 ? 1 : 0;
    }
    if (listener > 0) {
      ::kill(listener, SIGCONT);
      ::kill(listener, SIGKILL);
      wait_for(listener, std::chrono::seconds(5));
    }
    EXPECT_TRUE(streamer->is_stopped());
    ASSERT_EQ(told_count(), 1u) << log.text();
    EXPECT_NE(told.front().find(c.reason), std::string::npos) << told.front();
    EXPECT_EQ(log.count("Media Sink Failed"), 1u) << log.text();
    EXPECT_EQ(log.count("Media task failed"), 0u) << log.text();
    if (!server) {
      EXPECT_GT(std::filesystem::file_size(file), 0u) << "refused before its header";
    }
  }
}

} // namespace
