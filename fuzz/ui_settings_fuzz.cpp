// The configuration file's "ui" object as start-up reads it: parsed with the nesting limit, read into the kept
// settings, and the window size chosen from them. What is read must write back to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "app/config/ui_settings.h"
#include "base/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json config;
  try {
    config = ostrel::utils::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  using namespace ostrel::kelvo;
  const UiSettings settings = ui_settings_from(config);
  if (ui_settings_from(nlohmann::json{{"ui", ui_settings_json(settings)}}) != settings) {
    std::abort();
  }
  const WindowSize opened = start_window_size(settings, WindowSize{1920, 1080});
  if (opened.width == 0 || opened.height == 0 || opened.width > 1920 || opened.height > 1080) {
    std::abort();
  }
  return 0;
}
