// Start-up pieces that need no window: the command line, the program folder,
// the component runtime and the embedded icon.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/startup/quit_signals.h"
#include "app/startup/start_config.h"
#include "base/image.h"
#include "platform/sys/com.h"
#include "resources/app_icon.h"

namespace {

using namespace ostrel;
using kelvo::StartConfig;

TEST(StartConfig, SplitsTheCommandLineAtBlanksOutsideDoubleQuotes) {
  struct Case {
    const char* line;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"", {}},
      {"ws", {"ws"}},
      {"\"C:/my ws/a.wbrm\"", {"C:/my ws/a.wbrm"}}, // a quoted path keeps its blank
      {"\"/tmp/ws\"", {"/tmp/ws"}},
      {"'/tmp/ws'", {"/tmp/ws"}},
      {"'/tmp/my ws'", {"'/tmp/my", "ws'"}}, // single quotes do not group
      {"\"", {"\""}},
      {"'", {"'"}},
      {"\"\"", {""}},
      {" ws", {"", "ws"}},
      {"a  b", {"a", "", "b"}},
      {"a b ", {"a", "b"}},
      {" ", {""}},
      {"a\tb", {"a\tb"}},
      {"\"open end", {"\"open end"}},
      {"\"a b\" c", {"a b", "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartConfig::split_command_line(c.line), c.tokens) << "[" << c.line << "]";
  }
}

// Runs the body, then puts the working directory back.
template <typename Body> void keeping_current_path(Body body) {
  const auto previous = std::filesystem::current_path();
  body();
  std::filesystem::current_path(previous);
}

TEST(StartConfig, EntersTheProgramFolderAndTakesTheWorkspaceAsGiven) {
  const auto program_folder = std::filesystem::canonical("/proc/self/exe").parent_path();
  keeping_current_path([&] {
    std::filesystem::current_path("/");
    const char* argv[] = {"KelvoEditor_Professional", "/tmp/my workspace/talk.wbrm", "ignored"};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const StartConfig config(3, argv);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing on the terminal before the log is set up";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::filesystem::current_path(), program_folder);
    EXPECT_EQ(config.workspace_path, std::filesystem::path("/tmp/my workspace/talk.wbrm"));
  });
  keeping_current_path([] {
    const char* argv[] = {"KelvoEditor_Professional"};
    EXPECT_EQ(StartConfig(1, argv).workspace_path, std::nullopt);
    EXPECT_EQ(StartConfig("").workspace_path, std::nullopt);
    EXPECT_EQ(StartConfig(" ws").workspace_path, std::filesystem::path());
    EXPECT_EQ(StartConfig("\"/tmp/a b\" more").workspace_path, std::filesystem::path("/tmp/a b"));
  });
}

// A terminal's Ctrl+C and the session's SIGTERM become a request to quit, handed on on the watcher's thread; the
// process goes on, and the handlers found before are back once the watcher is gone.
TEST(QuitSignals, HandsEachSignalOnAndPutsTheHandlersBack) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> asked;
  std::vector<std::thread::id> threads;
  struct sigaction before[2]{};
  sigaction(SIGINT, nullptr, &before[0]);
  sigaction(SIGTERM, nullptr, &before[1]);
  {
    kelvo::QuitSignals signals([&](int number) {
      std::lock_guard lock(mutex);
      asked.push_back(number);
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
    });
    EXPECT_THROW(kelvo::QuitSignals([](int) {}), std::runtime_error); // one at a time
    for (const int number : {SIGTERM, SIGINT}) {
      ASSERT_EQ(std::raise(number), 0);
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return asked.size() == 2; }));
    EXPECT_EQ(asked, (std::vector<int>{SIGTERM, SIGINT}));
    EXPECT_NE(threads[0], std::this_thread::get_id());
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before[0].sa_handler);
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before[1].sa_handler);
}

TEST(HalRuntime, InitialisesOnceAndShutsDown) {
  const int before = platform::co_init_count();
  EXPECT_TRUE(kelvo::hal_runtime_init());
  EXPECT_TRUE(kelvo::hal_runtime_init());
  EXPECT_EQ(platform::co_init_count(), before + 1);
  EXPECT_TRUE(kelvo::hal_shutdown());
  EXPECT_EQ(platform::co_init_count(), before);
  EXPECT_TRUE(kelvo::hal_shutdown()); // nothing held
  EXPECT_EQ(platform::co_init_count(), before);
}

TEST(AppIcon, IsAWholePngOfASquareRgbaPicture) {
  const std::string png = kelvo::app_icon_png();
  ASSERT_GT(png.size(), 8u + 25u + 12u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Ends with the IEND chunk: zero length, its type and its fixed CRC.
  EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
  // Colour type 6 (RGBA), 8 bits, no interlace.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 6);
  EXPECT_EQ(png[28], 0);

  const utils::Image icon = utils::load_image_from_memory(
      std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(png.data()), png.size()));
  EXPECT_EQ(icon.meta.format, utils::pixel::rgba8);
  EXPECT_EQ(icon.meta.size.width, icon.meta.size.height);
  EXPECT_GE(icon.meta.size.width, 64u);
  const auto alpha = [&](std::uint64_t x, std::uint64_t y) { return icon.data[y * icon.meta.step + 4 * x + 3]; };
  const std::uint64_t last = icon.meta.size.width - 1;
  // A picture on a transparent background: clear corners, an opaque middle.
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(last, last), 0);
  EXPECT_EQ(alpha(last / 2, last / 2), 255);

  const std::string again = kelvo::app_icon_png();
  EXPECT_EQ(again, png);
  EXPECT_NE(again.data(), png.data());
}

} // namespace
