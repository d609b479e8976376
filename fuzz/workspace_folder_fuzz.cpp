// The workspace folder's JSON file reader: the first complete value of a
// file's text, whatever follows it. A text that parses whole must give the
// same value both ways.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include <spdlog/sinks/null_sink.h>

#include "base/json_read.h"
#include "base/logger.h"
#include "app/workspace/manager/workspace_folder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto quiet =
      std::make_shared<spdlog::logger>("workspace_folder_fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
  ostrel::utils::set_logger(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json first;
  try {
    first = ostrel::kelvo::parse_first_json_value(text);
  } catch (const std::exception&) {
    return 0;
  }
  try {
    if (ostrel::utils::parse_json(text) != first) {
      std::abort();
    }
  } catch (const std::exception&) {
  }
  return 0;
}
