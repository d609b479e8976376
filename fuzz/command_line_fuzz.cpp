// The program's one-string command line, cut into tokens as start-up does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/startup/start_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The line arrives as a C string: it ends at its first zero byte.
  const std::string line(reinterpret_cast<const char*>(data), size);
  const auto tokens = ostrel::kelvo::StartConfig::split_command_line(line.c_str());
  std::size_t kept = 0;
  for (const auto& token : tokens) {
    kept += token.size();
  }
  // Tokens are pieces of the line: never more bytes than it had.
  if (kept > line.size()) {
    std::abort();
  }
  return 0;
}
