#pragma once
// Captures one named spdlog logger for the lifetime of the object.

#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace materials_test {

class LogCapture {
public:
  explicit LogCapture(std::string name) : name_(std::move(name)), out_(std::make_shared<std::ostringstream>()) {
    previous_ = spdlog::get(name_);
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out_);
    sink->set_pattern("%l %v|");
    auto logger = std::make_shared<spdlog::logger>(name_, sink);
    logger->set_level(spdlog::level::trace);
    spdlog::drop(name_);
    spdlog::register_logger(logger);
  }
  ~LogCapture() {
    spdlog::drop(name_);
    if (previous_) {
      spdlog::register_logger(previous_);
    }
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line as "<level> <text>|", in order.
  std::string text() const { return out_->str(); }

private:
  std::string name_;
  std::shared_ptr<std::ostringstream> out_;
  std::shared_ptr<spdlog::logger> previous_;
};

} // namespace materials_test
