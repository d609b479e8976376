#pragma once
// Captures one named spdlog logger while alive.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

namespace test_support {

namespace detail {
class TextSink;
}

// Replaces logger `name` ("device", "backend", ...) with one that records
// every level, each message formatted by `pattern`; puts the previous logger
// back on destruction.
class LogCapture {
public:
  explicit LogCapture(std::string name, const std::string& pattern = "%v");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything recorded so far, one formatted line per message.
  std::string text() const;
  std::vector<std::string> lines() const;
  bool contains(const std::string& needle) const;
  // How often `needle` occurs anywhere in the recorded text.
  std::size_t count(const std::string& needle) const;
  // Whether / how often a recorded line equals `line` exactly.
  bool has_line(const std::string& line) const;
  std::size_t line_count(const std::string& line) const;

private:
  std::string name_;
  std::shared_ptr<detail::TextSink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

} // namespace test_support
