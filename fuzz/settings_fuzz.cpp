// Settings text as the program reads it from files: parsed with the nesting
// limit, then every value walked as an integer field would be.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "base/json_read.h"

namespace {

void walk(const nlohmann::json& value) {
  try {
    (void)ostrel::utils::json_integer<std::uint8_t>(value, "u8");
  } catch (const std::exception&) {
  }
  try {
    (void)ostrel::utils::json_integer<std::int32_t>(value, "i32");
  } catch (const std::exception&) {
  }
  try {
    (void)ostrel::utils::json_integer<std::uint64_t>(value, "u64");
  } catch (const std::exception&) {
  }
  if (value.is_structured()) {
    for (const auto& item : value) {
      walk(item);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const nlohmann::json value = ostrel::utils::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    walk(value);
    (void)value.dump();
  } catch (const std::exception&) {
  }
  return 0;
}
