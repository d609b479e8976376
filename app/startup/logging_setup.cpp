/*
 * Builds the loggers over one shared sink and keeps them flushed. setup_logging picks the sink,
 * has register_loggers build the loggers on it, and then replaces spdlog's default logger.
 * LogFlusher works apart from this, reaching the loggers through spdlog's registry.
 */
#include "app/startup/logging_setup.h"

#include <sys/stat.h>

#include <cstdio>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "app/config/app_paths.h"
#include "app/plugin_host/plugin_logger.h"
#include "backend/device/logger.h"
#include "backend/passes/logger.h"
#include "base/logger.h"
#include "engine/logger.h"
#include "media/logger.h"
#include "modelio/logger.h"
#include "network/logger.h"
#include "platform/sys/thread_name.h"

namespace ostrel::kelvo {

void setup_logging() {
  spdlog::sink_ptr sink;
  // Holds the reason until the loggers exist, since a file that fails to open leaves nowhere to
  // log it yet.
  std::string failure;
  if (auto path = log_file_path()) {
    try {
      // Requests and paths end up in the log: only its owner may read it, rotated files included.
      spdlog::file_event_handlers owner_only;
      // Works on the open file's descriptor, so the mode lands on the very file just opened.
      owner_only.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
      // False keeps appending to an existing log instead of rotating it at start. Five rotated
      // files beside the current one, 10 MiB each, limit the logs to about 60 MiB.
      sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(*path, log_file_max_size, log_file_count, false,
                                                                    owner_only);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  // No path and a failed opening both end here, but only the failure leaves a message to warn
  // about below.
  if (!sink) {
    sink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic);
  }
  register_loggers(sink);
  // What the platform layer says through spdlog's default logger goes where the rest goes, not to the terminal.
  auto platform = std::make_shared<spdlog::logger>("platform", sink);
  platform->set_level(spdlog::level::info);
  platform->flush_on(spdlog::level::warn);
  spdlog::set_default_logger(platform);
  if (!failure.empty()) {
    utils::get_logger()->warn("Cannot open log file: {}", failure);
  }
  utils::get_logger()->info("Logs Setup Done");
}

void register_loggers(const spdlog::sink_ptr& sink) {
  using Setup = std::shared_ptr<spdlog::logger> (*)(utils::SinkList);
  const Setup modules[] = {
      &engine::setup_logger,  &backend::setup_logger,        &imgui::setup_logger,
      &modelIO::setup_logger, &backend::setup_device_logger, &media::setup_logger,
      &network::setup_logger, &setup_plugin_logger,          &utils::setup_utilities_logger,
  };
  for (Setup setup : modules) {
    const auto logger = setup({sink});
    // Set after the module's own set-up has returned, so this level wins over whatever that chose.
    logger->set_level(spdlog::level::info);
    // A warning is the line that explains a failure: on disk before the user looks.
    logger->flush_on(spdlog::level::warn);
  }
  create_app_logger(sink);
}

std::shared_ptr<spdlog::logger> create_app_logger(const spdlog::sink_ptr& sink) {
  auto logger = utils::set_logger(std::make_shared<spdlog::logger>("Kelvo", sink));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::warn);
  return logger;
}

LogFlusher::LogFlusher(std::chrono::milliseconds period)
    : thread_([this, period] {
        platform::set_current_thread_name("log flush");
        std::unique_lock lock(mutex_);
        while (!stop_) {
          // Releases the mutex while waiting. With a period of 1000 ms and a stop after 300 ms,
          // the wait ends at 300 ms, the flush below runs once more, and the loop then sees
          // `stop_`.
          wake_.wait_for(lock, period, [this] { return stop_; });
          spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
        }
      }) {}

LogFlusher::~LogFlusher() {
  {
    // Without the lock, the change could fall between the thread's check of `stop_` and its wait;
    // the wake-up would be lost and the join held up for as much as a period.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

} // namespace ostrel::kelvo
