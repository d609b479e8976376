/*
 * Reads the "ui" object of the config into a UiSettings, writes one back, and picks the size the
 * window opens at. A value that fails its check leaves its field at the default, so a bad layout
 * does not cost the widget list. In all three functions width and height count only as a pair, and
 * only when both are above zero.
 */
#include "app/config/ui_settings.h"

#include <exception>

#include "base/json_read.h"
#include "base/logger.h"

using nlohmann::json;

namespace ostrel::kelvo {

namespace {

constexpr WindowSize kFallbackSize{800, 600};

void warn_ignored(const std::string& key, const std::string& why) {
  utils::get_logger()->warn("\"ui\"{} in the config file is ignored: {}", key.empty() ? "" : ".\"" + key + "\"", why);
}

} // namespace

UiSettings ui_settings_from(const json& config) {
  UiSettings settings;
  if (!config.is_object() || !config.contains("ui")) {
    return settings;
  }
  // The const operator[] of nlohmann::json must not be given a missing key, so contains() has to
  // come first, here and for the keys below.
  const json& ui = config["ui"];
  if (!ui.is_object()) {
    warn_ignored("", "not an object");
    return settings;
  }
  if (ui.contains("width") && ui.contains("height")) {
    try {
      const auto width = utils::json_integer<std::uint32_t>(ui["width"], "width");
      const auto height = utils::json_integer<std::uint32_t>(ui["height"], "height");
      if (width > 0 && height > 0) {
        settings.width = width;
        settings.height = height;
      }
    } catch (const std::exception& e) {
      warn_ignored("width", e.what());
    }
  }
  if (ui.contains("layout")) {
    if (ui["layout"].is_string()) {
      settings.layout = ui["layout"].get<std::string>();
    } else {
      warn_ignored("layout", "not a string");
    }
  }
  if (ui.contains("visible_widgets")) {
    const json& names = ui["visible_widgets"];
    std::vector<std::string> visible;
    // One entry that is not a string ends the loop and drops the whole list: ["A", 3, "B"] keeps
    // nothing, not even "A". An empty array passes and is kept as an empty list, which is not the
    // same as no list.
    bool all_text = names.is_array();
    for (std::size_t i = 0; all_text && i < names.size(); ++i) {
      all_text = names[i].is_string();
      if (all_text) {
        visible.push_back(names[i].get<std::string>());
      }
    }
    if (all_text) {
      settings.visible_widgets = std::move(visible);
    } else {
      warn_ignored("visible_widgets", "not a list of names");
    }
  }
  return settings;
}

json ui_settings_json(const UiSettings& settings) {
  json ui = json::object();
  if (settings.width > 0 && settings.height > 0) {
    ui["width"] = settings.width;
    ui["height"] = settings.height;
  }
  if (!settings.layout.empty()) {
    ui["layout"] = settings.layout;
  }
  if (settings.visible_widgets) {
    ui["visible_widgets"] = *settings.visible_widgets;
  }
  return ui;
}

WindowSize start_window_size(const UiSettings& kept, std::optional<WindowSize> monitor) {
  const bool kept_size = kept.width > 0 && kept.height > 0;
  if (!monitor || monitor->width == 0 || monitor->height == 0) {
    return kept_size ? WindowSize{kept.width, kept.height} : kFallbackSize;
  }
  if (kept_size && kept.width <= monitor->width && kept.height <= monitor->height) {
    return {kept.width, kept.height};
  }
  // The factor is 64-bit so that the product cannot wrap at 32 bits before the division; 1920 x
  // 1080 gives 1536 x 864.
  return {static_cast<std::uint32_t>(monitor->width * 4ULL / 5),
          static_cast<std::uint32_t>(monitor->height * 4ULL / 5)};
}

} // namespace ostrel::kelvo
