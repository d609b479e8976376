#include "support/log_capture.h"

#include <algorithm>

#include <spdlog/sinks/ostream_sink.h>

namespace test_support {

LogCapture::LogCapture(std::string name, const std::string& pattern)
    : name_(std::move(name)), out_(std::make_shared<std::ostringstream>()), previous_(spdlog::get(name_)) {
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out_);
  sink->set_pattern(pattern);
  auto logger = std::make_shared<spdlog::logger>(name_, sink);
  logger->set_level(spdlog::level::trace);
  spdlog::drop(name_);
  spdlog::register_logger(logger);
}

LogCapture::~LogCapture() {
  spdlog::drop(name_);
  if (previous_) {
    spdlog::register_logger(previous_);
  }
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> result;
  std::istringstream in(out_->str());
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

bool LogCapture::contains(const std::string& text) const { return out_->str().find(text) != std::string::npos; }

std::size_t LogCapture::count(const std::string& text) const {
  const std::string all = out_->str();
  std::size_t n = 0;
  for (auto pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + text.size())) {
    ++n;
  }
  return n;
}

bool LogCapture::has_line(const std::string& line) const { return line_count(line) > 0; }

std::size_t LogCapture::line_count(const std::string& line) const {
  const std::vector<std::string> all = lines();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
}

} // namespace test_support
