#pragma once
// The materials tests' capture of one named logger.

#include <string>
#include <utility>

#include "support/log_capture.h"

namespace materials_test {

// Every line as "<level> <text>|", so whole texts compare with their ends.
class LogCapture : public test_support::LogCapture {
public:
  explicit LogCapture(std::string name) : test_support::LogCapture(std::move(name), "%l %v|") {}
};

} // namespace materials_test
