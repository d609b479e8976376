#pragma once
// The editor window's size and layout as kept between runs: the object under "ui" in ".config.json".
//
// Thread rules: none (plain values).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel::kelvo {

struct UiSettings {
  // The window's client size; 0 when none is kept.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The layout last applied; empty when none is kept.
  std::string layout;
  // The widget windows shown; none when not kept.
  std::optional<std::vector<std::string>> visible_widgets;
  bool operator==(const UiSettings&) const = default;
};

// What `config` keeps under "ui". Never throws: a missing key is left empty, and so is one of the wrong type
// (logged); the rest of the file is not looked at.
UiSettings ui_settings_from(const nlohmann::json& config);
// `settings` as the value stored under "ui"; empty fields are left out.
nlohmann::json ui_settings_json(const UiSettings& settings);

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The size the editor opens at: the kept size when it fits the monitor, else 80 % of the monitor; without a
// known monitor the kept size, else 800 x 600.
WindowSize start_window_size(const UiSettings& kept, std::optional<WindowSize> monitor);

} // namespace ostrel::kelvo
