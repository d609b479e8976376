/*
 * Checks where log records end up once setup_logging has run: the tests write through the module
 * loggers, then read the log file back from disk or inspect the loggers' sinks. Loggers are shared
 * through spdlog's process-wide registry, so it matters whether a module's logger is first
 * requested before or after setup_logging. Records below warning level may still sit in a buffer,
 * so a test must flush, or run a LogFlusher, before it looks for them in the file.
 */
#include <chrono>
#include <map>
#include <thread>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "app/startup/logging_setup.h"
#include "backend/device/logger.h"
#include "engine/logger.h"
#include "media/logger.h"
#include "profile_fixture.h"

using namespace ostrel;

using LoggingSetup = ProfileTest;

namespace {
// The log carries what requests sent; nobody but its owner reads it.
constexpr auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
} // namespace

TEST_F(LoggingSetup, EveryModuleLogsIntoOneFile) {
  kelvo::setup_logging();
  engine::get_logger()->info("from the engine");
  backend::get_device_logger()->info("from the device");
  utils::get_logger()->info("from the app");
  // Below the info level, so it must be dropped rather than merely delayed; the flush of all
  // loggers below makes its absence conclusive.
  utils::get_logger()->debug("Created directory {}", "never shown");
  spdlog::error("from the platform");
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });

  const std::string text = slurp(log_file());
  // Equal offsets mean the setup message is the first record tagged [Kelvo]. The later check for
  // the app's own record rules out both searches having found nothing.
  EXPECT_EQ(text.find("[Kelvo] [info] Logs Setup Done"), text.find("[Kelvo]")) << text;
  EXPECT_NE(text.find("[engine] [info] from the engine"), std::string::npos);
  EXPECT_NE(text.find("[device] [info] from the device"), std::string::npos);
  EXPECT_NE(text.find("[Kelvo] [info] from the app"), std::string::npos);
  EXPECT_NE(text.find("[platform] [error] from the platform"), std::string::npos) << "not on the terminal";
  EXPECT_EQ(text.find("never shown"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(log_file()).permissions(), owner_only);

  // spdlog::get gives null for an unregistered name, so the assertions on the pointer and the sink
  // count must stop the test before either is used.
  for (const char* name :
       {"engine", "backend", "imui", "importer", "device", "media", "OstrelNet", "TBasePlugin", "utilities", "Kelvo"}) {
    auto logger = spdlog::get(name);
    ASSERT_NE(logger, nullptr) << name;
    EXPECT_EQ(logger->level(), spdlog::level::info) << name;
    ASSERT_EQ(logger->sinks().size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<spdlog::sinks::rotating_file_sink_mt>(logger->sinks()[0]), nullptr) << name;
  }
}

// The line that explains a failure is on disk when the call returns, whichever module writes it; others follow
// within a second or so while the flusher runs, never minutes later in 4 KB blocks.
TEST_F(LoggingSetup, WarningsReachTheFileAtOnceAndTheRestWhileTheFlusherRuns) {
  kelvo::setup_logging();
  const auto written = [&](const std::string& text) { return slurp(log_file()).find(text) != std::string::npos; };
  for (const auto& logger : {engine::get_logger(), media::get_logger(), utils::get_logger()}) {
    SCOPED_TRACE(logger->name());
    logger->warn("warned by {}", logger->name());
    EXPECT_TRUE(written("[warning] warned by " + logger->name()));
    logger->error("failed in {}", logger->name());
    EXPECT_TRUE(written("[error] failed in " + logger->name()));
  }
  // Logged before the flusher exists, so the flusher has to pick up a record that is already
  // waiting.
  utils::get_logger()->info("said in passing");
  {
    kelvo::LogFlusher flusher(std::chrono::milliseconds(100));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls instead of sleeping a fixed time: a 100 ms flush normally ends the loop early, and the
    // 20 s limit only bounds a failure, which the check after the loop reports.
    while (!written("said in passing") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(written("said in passing"));
    utils::get_logger()->info("said at the end");
  }
  EXPECT_TRUE(written("said at the end")); // the flusher's last flush
}

TEST_F(LoggingSetup, ModuleLoggerMadeEarlyKeepsItsConsole) {
  // Must come before setup_logging; the same pointer afterwards shows that setup adjusts the level
  // of an existing logger without replacing it.
  auto early = engine::get_logger();
  kelvo::setup_logging();
  EXPECT_EQ(engine::get_logger(), early);
  EXPECT_EQ(early->level(), spdlog::level::info);
  EXPECT_EQ(std::dynamic_pointer_cast<spdlog::sinks::rotating_file_sink_mt>(early->sinks()[0]), nullptr);
}

TEST_F(LoggingSetup, FallsBackToConsoleWithoutLogPath) {
  // A plain file where the configuration home should be: no folder can be made.
  spill(root / "blocker", "x");
  set("XDG_CONFIG_HOME", (root / "blocker" / "sub").string());
  kelvo::setup_logging();
  auto app = utils::get_logger();
  EXPECT_EQ(app->name(), "Kelvo");
  EXPECT_NE(std::dynamic_pointer_cast<spdlog::sinks::ansicolor_stdout_sink_mt>(app->sinks()[0]), nullptr);
  EXPECT_EQ(slurp(root / "blocker"), "x");
}

TEST_F(LoggingSetup, RotatesAtTenMebibytes) {
  kelvo::setup_logging();
  const std::string line(1000, 'x');
  // 11 * 1024 lines of 1000 characters are 11,264,000 bytes, past 10 MiB (10,485,760) even without
  // the prefixes, so a rotation must happen.
  for (int i = 0; i < 11 * 1024; ++i) {
    utils::get_logger()->info(line);
  }
  utils::get_logger()->flush();
  const auto folder = log_file().parent_path();
  EXPECT_TRUE(std::filesystem::exists(folder / ".kelvoeditor.1.log"));
  EXPECT_LE(std::filesystem::file_size(folder / ".kelvoeditor.1.log"), kelvo::log_file_max_size);
  // After the rotation this path names a newly created file, so the owner-only mode has to be
  // applied again, not just at setup.
  EXPECT_EQ(std::filesystem::status(log_file()).permissions(), owner_only);
}
