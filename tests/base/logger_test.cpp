/*
 * Checks how module loggers are registered by name and how a process-wide logger takes the place
 * of spdlog's default. Both live in spdlog's global registry, so the fixture rebuilds that state
 * before and after each test, and output is caught in string streams to be searched.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "base/logger.h"

using namespace ostrel::utils;

namespace {

class LoggerTest : public ::testing::Test {
protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // The order matters: drop_all also clears spdlog's default logger, so a new one is set
  // afterwards. Running it at teardown also lets go of loggers whose sinks refer to a test's local
  // stream.
  static void reset() {
    reset_logger();
    spdlog::drop_all();
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::ostream_sink_mt>(sink_text())));
  }
  // Static because the sink keeps only a reference to the stream.
  static std::ostringstream& sink_text() {
    static std::ostringstream out;
    return out;
  }
};

} // namespace

TEST_F(LoggerTest, ModuleSetupReturnsRegisteredLoggerOrFallback) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);

  auto first = setup_module_logger("mod", {sink}, LoggerFallback::console);
  EXPECT_EQ(spdlog::get("mod"), first);
  auto again = setup_module_logger("mod", {}, LoggerFallback::console);
  EXPECT_EQ(again, first);

  auto console = setup_module_logger("con", {}, LoggerFallback::console);
  EXPECT_EQ(spdlog::get("con"), console);

  // The null fallback is silent and stays unregistered, unlike the console one.
  auto null = setup_module_logger("quiet", {}, LoggerFallback::null);
  EXPECT_EQ(spdlog::get("quiet"), nullptr);
  EXPECT_EQ(null->level(), spdlog::level::off);
}

TEST_F(LoggerTest, ProcessWideLoggerReplacesDefault) {
  EXPECT_EQ(get_logger(), spdlog::default_logger());
  std::ostringstream out;
  auto app = std::make_shared<spdlog::logger>("Kelvo", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  set_logger(app);
  EXPECT_EQ(get_logger(), app);
  log_message(spdlog::level::info, "plain");
  log_message(spdlog::level::warn, "value {}", 2.5f);
  log_message(spdlog::level::debug, "dropped {}", std::string("x"));
  const std::string text = out.str();
  EXPECT_NE(text.find("[Kelvo] [info] plain"), std::string::npos);
  EXPECT_NE(text.find("[Kelvo] [warning] value 2.5"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);

  // A second logger of the same name is refused by the registry.
  EXPECT_THROW(set_logger(std::make_shared<spdlog::logger>("Kelvo")), spdlog::spdlog_ex);
}
