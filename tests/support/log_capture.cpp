/*
 * Swaps a recording logger into spdlog's registry under a given name and answers questions about
 * what it wrote. Messages are formatted into one growing string in the sink, and each query works
 * on a copy of that string, so two queries in a row may see different text while other threads
 * log.
 */
#include "support/log_capture.h"

#include <algorithm>

#include <mutex>
#include <sstream>

#include <spdlog/sinks/base_sink.h>

namespace test_support {

namespace detail {

// Records formatted lines; tests read the text while other threads still log,
// so reading takes the sink's own lock.
class TextSink : public spdlog::sinks::base_sink<std::mutex> {
public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return buffer_;
  }

protected:
  // base_sink calls this with mutex_ already held, so it must not take the lock itself. The
  // formatter ends each message with a newline, which lines() later splits on.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    buffer_.append(formatted.data(), formatted.size());
  }
  void flush_() override {}

private:
  std::string buffer_;
};

} // namespace detail

LogCapture::LogCapture(std::string name, const std::string& pattern)
    : name_(std::move(name)), sink_(std::make_shared<detail::TextSink>()), previous_(spdlog::get(name_)) {
  sink_->set_pattern(pattern);
  auto logger = std::make_shared<spdlog::logger>(name_, sink_);
  logger->set_level(spdlog::level::trace);
  // register_logger refuses a name that is taken, so the old logger is dropped first; previous_
  // keeps it alive, or is null if there was none.
  spdlog::drop(name_);
  spdlog::register_logger(logger);
}

LogCapture::~LogCapture() {
  spdlog::drop(name_);
  if (previous_) {
    spdlog::register_logger(previous_);
  }
}

std::string LogCapture::text() const { return sink_->text(); }

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> result;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

bool LogCapture::contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

std::size_t LogCapture::count(const std::string& needle) const {
  const std::string all = text();
  std::size_t n = 0;
  // The search moves on by the needle's length, so matches do not overlap: "aa" in "aaaa" counts
  // 2.
  for (auto pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + needle.size())) {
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
