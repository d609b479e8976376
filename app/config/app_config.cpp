#include "app/config/app_config.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "app/config/app_paths.h"
#include "app/config/ui_settings.h"
#include "base/image.h"
#include "base/json_read.h"
#include "base/logger.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace ostrel::kelvo {

namespace {

auto log() { return utils::get_logger(); }

// The parsed file; an empty file is an empty value. Nothing when the file is
// not JSON (it is then kept aside so a rewrite cannot lose it).
std::optional<json> read_config(const std::string& file) {
  std::string text;
  try {
    text = utils::read_text_file(file);
  } catch (const std::exception& e) {
    log()->warn("Cannot read config file {}: {}", file, e.what());
    return std::nullopt;
  }
  if (text.empty()) {
    return json{};
  }
  try {
    return utils::parse_json(text);
  } catch (const std::exception& e) {
    log()->warn("Config file {} is not valid JSON: {}", file, e.what());
    keep_aside(file);
    return std::nullopt;
  }
}

bool write_config(const std::string& file, const json& value) {
  try {
    // A folder name that is not UTF-8 cannot be stored as JSON text; the
    // program goes on with it, and only the file stays as it was.
    const std::string text = value.dump(4) + "\n";
    utils::write_file(file, text.data(), text.size());
    return true;
  } catch (const std::exception& e) {
    log()->warn("Cannot write config file {}: {}", file, e.what());
    return false;
  }
}

// The file's object to add keys to: empty when the file is missing, empty or not an object (one that is not an
// object is kept aside first, so a rewrite cannot lose it).
json config_object(const std::string& file) {
  json value = read_config(file).value_or(json{});
  if (!value.is_object()) {
    if (!value.is_null()) {
      keep_aside(file);
    }
    value = json::object();
  }
  return value;
}

std::string fallback_default_path() {
  auto dir = data_dir();
  if (!dir) {
    return {};
  }
  ensure_trailing_backslash(*dir);
  return *dir;
}

} // namespace

AppConfig::AppConfig() {
  const auto file = config_file_path();
  if (!file) {
    default_path = fallback_default_path();
    return;
  }
  auto value = read_config(*file);
  bool set_aside = false;
  if (value && !value->is_null() && !value->is_object()) {
    log()->warn("Config file {} does not hold an object", *file);
    set_aside = keep_aside(*file).has_value();
  } else if (value && value->is_object() && value->contains("default_path")) {
    const json& stored = (*value)["default_path"];
    if (!stored.is_string()) {
      log()->warn("\"default_path\" in {} is not a string", *file);
      set_aside = keep_aside(*file).has_value();
    } else if (stored.get_ref<const std::string&>().find('\0') != std::string::npos) {
      log()->warn("\"default_path\" in {} holds a NUL character", *file);
      set_aside = keep_aside(*file).has_value();
    } else {
      default_path = stored.get<std::string>();
      std::error_code ec;
      if (fs::is_directory(default_path, ec)) {
        return;
      }
      default_path.clear();
    }
  }
  default_path = fallback_default_path();
  // Other keys (the window's size and layout) stay; a file kept aside above starts afresh.
  json rewritten = value && value->is_object() && !set_aside ? *value : json::object();
  rewritten["default_path"] = default_path;
  if (write_config(*file, rewritten)) {
    log()->debug("Default Path \"{}\" saved to Config", default_path);
  }
}

AppConfig::SetResult AppConfig::set_default_path(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    log()->warn("Default path refused: it holds a NUL character");
    return {false, "Setting Default Config Failed"};
  }
  default_path = path.string();
  ensure_trailing_backslash(default_path);
  const auto file = config_file_path();
  if (!file) {
    return {false, "Setting Default Config Failed"};
  }
  json value = config_object(*file);
  value["default_path"] = default_path;
  if (!write_config(*file, value)) {
    return {false, "Setting Default Config Failed"};
  }
  log()->info("Default Path \"{}\" saved to Config", default_path);
  return {true, {}};
}

UiSettings load_ui_settings() {
  const auto file = config_file_path();
  if (!file) {
    return {};
  }
  const std::optional<json> value = read_config(*file);
  return value ? ui_settings_from(*value) : UiSettings{};
}

bool save_ui_settings(const UiSettings& settings) {
  const auto file = config_file_path();
  if (!file) {
    return false;
  }
  json value = config_object(*file);
  value["ui"] = ui_settings_json(settings);
  return write_config(*file, value);
}

} // namespace ostrel::kelvo
