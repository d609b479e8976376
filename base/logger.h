#pragma once
// The process-wide logger and the module-logger convention.
//
// Thread rules: the holder is written once at start-up on the main thread,
// before any other thread exists, and only read afterwards; the sinks and
// the registry are spdlog's thread-safe ones.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace ostrel::utils {

using SinkList = std::vector<spdlog::sink_ptr>;

// What a module gets when its set-up runs with no sinks.
enum class LoggerFallback {
  console, // a colour console logger on standard output, registered
  null,    // a logger over a null sink at level off, not registered
};

// The module set-up convention: the registered logger of that name when there
// is one (the sinks are then unused); else the fallback when `sinks` is empty;
// else a new logger over the sinks, in order, registered.
std::shared_ptr<spdlog::logger> setup_module_logger(const std::string& name, SinkList sinks, LoggerFallback fallback);

// Stores `logger` as the process-wide logger (replacing any previous one) and
// registers it; the registry throws spdlog::spdlog_ex when the name is taken.
std::shared_ptr<spdlog::logger> set_logger(std::shared_ptr<spdlog::logger> logger);

// The process-wide logger, or spdlog's default console logger before
// set_logger ran. Never empty.
std::shared_ptr<spdlog::logger> get_logger();

// Empties the process-wide holder (tests, and process exit).
void reset_logger();

void log_message(spdlog::level::level_enum level, std::string_view text);

template <typename Arg> void log_message(spdlog::level::level_enum level, fmt::format_string<Arg> format, Arg&& arg) {
  get_logger()->log(level, format, std::forward<Arg>(arg));
}

// "utilities": the file and library helpers' logger (null fallback).
std::shared_ptr<spdlog::logger> setup_utilities_logger(SinkList sinks);
std::shared_ptr<spdlog::logger> get_utilities_logger();

} // namespace ostrel::utils
