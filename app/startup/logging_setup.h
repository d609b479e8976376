#pragma once
// Start-up logging: one sink (the rotating log file, or a colour console when
// no log path is available), one named logger per module over it, and the
// process-wide "Kelvo" logger. Main thread, before any other thread exists.
// Lines reach the file at once from warnings up, and within a second (the
// flusher) otherwise.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <spdlog/spdlog.h>

namespace ostrel::kelvo {

inline constexpr std::size_t log_file_max_size = 10485760; // 10 MiB a file
inline constexpr std::size_t log_file_count = 5;

// The whole set-up; ends by logging "Logs Setup Done".
void setup_logging();

// Gives `sink` to every module's set-up in a fixed order, then makes "Kelvo";
// each flushes at every warning and error.
void register_loggers(const spdlog::sink_ptr& sink);

// Makes "Kelvo" over `sink`, sets it as the process-wide logger, level info,
// flushed at every warning and error.
std::shared_ptr<spdlog::logger> create_app_logger(const spdlog::sink_ptr& sink);

// Flushes every registered logger once a `period` on its own thread ("log
// flush"), and once more when it ends. Lock: `mutex_` guards `stop_`.
class LogFlusher {
public:
  explicit LogFlusher(std::chrono::milliseconds period = std::chrono::seconds(1));
  ~LogFlusher();
  LogFlusher(const LogFlusher&) = delete;
  LogFlusher& operator=(const LogFlusher&) = delete;

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_; // last: it starts once the rest is made
};

} // namespace ostrel::kelvo
