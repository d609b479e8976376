#pragma once
// Records what the process-wide logger says while alive.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "base/logger.h"

namespace workspace_test {

class ProcessLog {
public:
  ProcessLog() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("workspace_test", sink);
    logger->set_level(spdlog::level::trace);
    ostrel::utils::set_logger(logger);
  }
  ~ProcessLog() {
    ostrel::utils::reset_logger();
    spdlog::drop("workspace_test");
  }
  ProcessLog(const ProcessLog&) = delete;
  ProcessLog& operator=(const ProcessLog&) = delete;

  bool contains(const std::string& text) const { return out_.str().find(text) != std::string::npos; }
  std::string text() const { return out_.str(); }

private:
  std::ostringstream out_;
};

// Keeps what our writers made as a fuzzing seed when KELVO_WRITE_SEEDS names a folder.
inline void save_seed(const std::string& name, const std::string& bytes) {
  if (const char* folder = std::getenv("KELVO_WRITE_SEEDS")) {
    std::ofstream(std::filesystem::path(folder) / name, std::ios::binary) << bytes;
  }
}

} // namespace workspace_test
