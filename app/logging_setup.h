#pragma once
// Start-up logging: one sink (the rotating log file, or a colour console when
// no log path is available), one named logger per module over it, and the
// process-wide "Kelvo" logger. Main thread, before any other thread exists.

#include <memory>

#include <spdlog/spdlog.h>

namespace ostrel::kelvo {

inline constexpr std::size_t log_file_max_size = 10485760; // 10 MiB a file
inline constexpr std::size_t log_file_count = 5;

// The whole set-up; ends by logging "Logs Setup Done".
void setup_logging();

// Gives `sink` to every module's set-up in a fixed order, then makes "Kelvo".
void register_loggers(const spdlog::sink_ptr& sink);

// Makes "Kelvo" over `sink`, sets it as the process-wide logger, level info.
std::shared_ptr<spdlog::logger> create_app_logger(const spdlog::sink_ptr& sink);

} // namespace ostrel::kelvo
