// The registry's four files in the workspace's "media_assets" folder.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "app/media_assets/media_assets.h"
#include "base/json_read.h"
#include "base/logger.h"

namespace ostrel::kelvo {
namespace {

using nlohmann::json;

constexpr const char* folder_name = "media_assets";

// The largest table of the registry: thousands of records take far less, and
// the document tree a table is read into costs some eighteen times its text.
constexpr std::uintmax_t max_table_bytes = 4u << 20;

template <typename Map> json groups_to_json(const Map& map) {
  json document;
  for (const auto& [creator, list] : map.data()) {
    if (list.empty()) {
      continue;
    }
    json group = {{"src_creator", creator}};
    for (const auto& record : list) {
      group["srcs"].push_back({{"name", record.name},
                               {"config", record.config},
                               {"properties", MediaAssets::properties_to_text(record.properties)}});
    }
    document["source_group"].push_back(std::move(group));
  }
  return document;
}

// Pretty text with a final line end; empty for a null document. Text that is not UTF-8 is written replaced.
std::string file_text(const json& document) {
  if (document.is_null()) {
    return {};
  }
  bool replaced = false;
  std::string text = utils::json_text(document, 4, replaced);
  if (replaced) {
    utils::get_logger()->warn("Media names or settings that are not UTF-8 text are written with U+FFFD in place of "
                              "their bad bytes");
  }
  return text + "\n";
}

// The whole text goes to a temporary file that then replaces the old one, so a failed write leaves the last save.
void write_file(const std::filesystem::path& path, const std::string& text) {
  if (text.empty()) {
    // Nothing of this part is left: an old file would bring removed entries back on the next load.
    std::filesystem::remove(path);
    return;
  }
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    // The file stream keeps no cause; the failed system call leaves it in errno.
    errno = 0;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      const int cause = errno;
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error(
          fmt::format("Cannot write {}{}", path.string(), cause != 0 ? std::string(": ") + std::strerror(cause) : ""));
    }
  }
  std::filesystem::rename(temporary, path);
}

// A record of a table, named for a message: its file, its place and its data cut short.
std::string record_text(std::string_view file, std::string_view place, const json& record) {
  std::string data = record.dump(-1, ' ', false, json::error_handler_t::replace);
  if (data.size() > 200) {
    data = data.substr(0, 200) + "...";
  }
  return fmt::format("{}: {} {}", file, place, data);
}

// The string under `key` of `record`; nlohmann's errors when it is missing or not a string.
std::string string_at(const json& record, const char* key) { return record.at(key).template get<std::string>(); }

template <typename Creator, typename Map>
bool groups_from_json(const json& document, const std::vector<std::unique_ptr<Creator>>& creators, Map& map,
                      const ErrorReporter& on_error, std::string_view file) {
  if (!document.is_object() || !document.contains("source_group")) {
    return false;
  }
  const auto report = [&on_error](const std::string& text) {
    if (on_error) {
      on_error(text);
    }
  };
  const json& groups = document.at("source_group");
  if (!groups.is_array()) {
    report(record_text(file, "\"source_group\" is not a list, nothing of it was loaded:", groups));
    return true;
  }
  // A record that cannot be read, or that the creator cannot take (a device gone, a damaged text), loses itself
  // only; a group without its creator's name loses its records.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const json& group = groups[g];
    std::string creator_name;
    try {
      creator_name = string_at(group, "src_creator");
      if (group.contains("srcs") && !group.at("srcs").is_array()) {
        throw std::invalid_argument("\"srcs\" is not a list");
      }
    } catch (const std::exception& e) {
      report(fmt::format("{} skipped: {}", record_text(file, fmt::format("group {}", g), group), e.what()));
      continue;
    }
    Creator* creator = nullptr;
    for (const auto& c : creators) {
      if (c->get_name() == creator_name) {
        creator = c.get();
        break;
      }
    }
    if (!creator || !group.contains("srcs")) {
      continue;
    }
    const json& records = group.at("srcs");
    for (std::size_t r = 0; r < records.size(); ++r) {
      const json& element = records[r];
      std::string config, name;
      Properties properties;
      try {
        config = string_at(element, "config");
        name = string_at(element, "name");
        if (element.contains("properties")) {
          properties = MediaAssets::properties_from_text(string_at(element, "properties")).value_or(Properties{});
        }
      } catch (const std::exception& e) {
        report(fmt::format("{} skipped: {}",
                           record_text(file, fmt::format("record {} of group {} \"{}\"", r, g, creator_name), element),
                           e.what()));
        continue;
      }
      try {
        auto result = creator->create(config, name, properties);
        if (result.ok) {
          map.add(creator_name, result.value);
        } else {
          report(result.error);
        }
      } catch (const std::exception& e) {
        report(fmt::format("{} '{}': {}", creator_name, name, e.what()));
      }
    }
  }
  return true;
}

const char* type_name(const OptionValue& value) {
  switch (value.index()) {
  case 0:
    return "Text";
  case 1:
    return "URL";
  default:
    return "FilePath";
  }
}

} // namespace

json MediaAssets::sources_to_json(const Sources& sources) { return groups_to_json(sources); }

json MediaAssets::sinks_to_json(const Sinks& sinks) { return groups_to_json(sinks); }

bool MediaAssets::sources_from_json(const json& document, const ErrorReporter& on_error, std::string_view file) {
  return groups_from_json(document, source_creators_, sources_, on_error, file);
}

bool MediaAssets::sinks_from_json(const json& document, const ErrorReporter& on_error, std::string_view file) {
  return groups_from_json(document, sink_creators_, sinks_, on_error, file);
}

std::string MediaAssets::properties_to_text(const Properties& properties) {
  json list;
  for (const auto& [key, value] : properties) {
    json entry = {{"key", key}, {"type", type_name(value)}};
    std::visit(
        [&](const auto& option) {
          if (option.value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(option)>, OptionFilePath>) {
              entry["value"] = option.value->string();
            } else {
              entry["value"] = *option.value;
            }
          }
        },
        value);
    list.push_back(std::move(entry));
  }
  return json{{"properties", std::move(list)}}.dump();
}

std::optional<Properties> MediaAssets::properties_from_text(std::string_view text) {
  try {
    const json document = utils::parse_json(text);
    const json list = document.is_object() && document.contains("properties") ? document.at("properties") : json();
    Properties properties;
    for (const json& entry : list) {
      const std::string key = entry.at("key").get<std::string>();
      const std::string type = entry.at("type").get<std::string>();
      std::optional<std::string> value;
      if (entry.contains("value") && !entry.at("value").is_null()) {
        value = entry.at("value").get<std::string>();
      }
      if (type == "FilePath") {
        std::optional<std::filesystem::path> path;
        if (value) {
          path = std::filesystem::path(*value);
        }
        properties.insert_or_assign(key, OptionFilePath{std::move(path)});
      } else if (type == "URL") {
        properties.insert_or_assign(key, OptionUrl{std::move(value)});
      } else if (type == "Text") {
        properties.insert_or_assign(key, OptionText{std::move(value)});
      }
    }
    return properties;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

json MediaAssets::read_json_if_exists(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) {
    return json();
  }
  if (std::filesystem::is_directory(path)) {
    throw std::runtime_error(fmt::format("Cannot read {}: it is a folder", path.string()));
  }
  if (std::filesystem::is_regular_file(path) && std::filesystem::file_size(path) == 0) {
    throw std::runtime_error(fmt::format("{} is empty", path.string()));
  }
  // One value is parsed; text after it is not read. Every failure names the file.
  try {
    return utils::read_json_file_bounded(path, max_table_bytes, "a media asset table", utils::JsonText::first_value,
                                         std::numeric_limits<int>::max());
  } catch (const std::exception& e) {
    const std::string_view what = e.what();
    if (what.find(path.string()) != std::string_view::npos) {
      throw;
    }
    throw std::runtime_error(fmt::format("{}, in {}", what, path.string()));
  }
}

namespace {

// The keys of one kind of entry file: "players" with "player_name" and "source_name", or the streamers' ones.
struct EntryKeys {
  const char* list;
  const char* entry_name;
  const char* record_name;
};
constexpr EntryKeys player_keys{"players", "player_name", "source_name"};
constexpr EntryKeys streamer_keys{"streamers", "streamer_name", "sink_name"};

// One record per entry whose object is still registered, naming the creator and the record it is filed under.
template <typename Entries, typename Map, typename MediaOf>
json entries_to_json(const Entries& entries, const Map& map, const EntryKeys& keys, MediaOf media_of) {
  json document;
  for (const auto& entry : entries) {
    const auto media = media_of(entry).lock();
    for (const auto& [creator, list] : map.data()) {
      for (const auto& record : list) {
        if (media && Map::media_of(record) == media) {
          document[keys.list].push_back(
              {{"Creator", creator}, {keys.entry_name, entry.name}, {keys.record_name, record.name}});
        }
      }
    }
  }
  return document;
}

// Calls `bind` (entry name, record) for every element whose record is found; false without the list. An element
// that cannot be read loses itself only, told to `on_error`.
template <typename Map, typename Bind>
bool entries_from_json(const json& document, const Map& map, const EntryKeys& keys, Bind bind,
                       const ErrorReporter& on_error, std::string_view file) {
  if (!document.is_object() || !document.contains(keys.list)) {
    return false;
  }
  const json& list = document.at(keys.list);
  if (!list.is_array()) {
    if (on_error) {
      on_error(record_text(file, fmt::format("\"{}\" is not a list, nothing of it was loaded:", keys.list), list));
    }
    return true;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& element = list[i];
    std::string entry_name, record_name, creator;
    try {
      entry_name = string_at(element, keys.entry_name);
      record_name = string_at(element, keys.record_name);
      creator = string_at(element, "Creator");
    } catch (const std::exception& e) {
      if (on_error) {
        on_error(fmt::format("{} skipped: {}", record_text(file, fmt::format("entry {}", i), element), e.what()));
      }
      continue;
    }
    for (const auto& record : map.get(creator)) {
      if (record.name == record_name) {
        bind(entry_name, record);
        break;
      }
    }
  }
  return true;
}

} // namespace

json Players::to_json(const std::function<bool(const PlayerEntry&)>& keep) const {
  if (!keep) {
    return entries_to_json(entries_, sources_, player_keys, [](const PlayerEntry& e) { return e.source; });
  }
  std::vector<PlayerEntry> kept;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(kept), keep);
  return entries_to_json(kept, sources_, player_keys, [](const PlayerEntry& e) { return e.source; });
}

json Streamers::to_json() const {
  return entries_to_json(entries_, sinks_, streamer_keys, [](const StreamerEntry& e) { return e.sink; });
}

bool Players::from_json(MediaAssets& assets, const json& document, const ErrorReporter& on_error,
                        std::string_view file) {
  entries_.clear();
  return entries_from_json(
      document, sources_, player_keys,
      [&](const std::string& name, const MSourceType& record) {
        add(name, assets.create_player(record.source), record.source, record.source_flag);
      },
      on_error, file);
}

bool Streamers::from_json(MediaAssets& assets, const json& document, const ErrorReporter& on_error,
                          std::string_view file) {
  entries_.clear();
  return entries_from_json(
      document, sinks_, streamer_keys,
      [&](const std::string& name, const MSinkType& record) {
        add(name, assets.create_streamer(record.sink), record.sink);
      },
      on_error, file);
}

MediaAssets::Files MediaAssets::to_files(const std::function<bool(const PlayerEntry&)>& keep) const {
  return Files{file_text(sources_to_json(sources_)), file_text(players_.to_json(keep)),
               file_text(sinks_to_json(sinks_)), file_text(streamers_.to_json())};
}

void MediaAssets::save(const std::filesystem::path& folder, const std::function<bool(const PlayerEntry&)>& keep) {
  const std::filesystem::path target = folder / folder_name;
  if (!std::filesystem::exists(target)) {
    std::filesystem::create_directories(target);
  }
  // Every text is made before any file changes, so an unwritable string damages nothing.
  const Files files = to_files(keep);
  write_file(target / "sources.json", files.sources);
  write_file(target / "players.json", files.players);
  write_file(target / "sinks.json", files.sinks);
  write_file(target / "streamers.json", files.streamers);
}

bool MediaAssets::load(const std::filesystem::path& folder, const ErrorReporter& on_error) {
  const std::filesystem::path target = folder / folder_name;
  // The previous workspace's media never carry over into this one.
  players_.clear();
  streamers_.clear();
  sources_.clear();
  sinks_.clear();
  // The old players leave the speakers and recordings now, even when a file below turns out malformed.
  update_play_stream_mix();
  const auto report = [&on_error](const std::string& text) {
    if (on_error) {
      on_error(text);
    }
  };
  if (std::filesystem::exists(target) && !std::filesystem::is_directory(target)) {
    report(
        fmt::format("{} is not a folder: no media sources, players, sinks or streamers were loaded", target.string()));
    return false;
  }
  if (!std::filesystem::exists(target / "sources.json") && !std::filesystem::exists(target / "sinks.json")) {
    return false;
  }
  bool sources_part = true;
  if (const json document = read_json_if_exists(target / "sources.json"); !document.is_null()) {
    sources_part = sources_from_json(document, on_error, (target / "sources.json").string());
    if (!sources_part) {
      report(fmt::format("{} holds no \"source_group\" list: no media sources or players were loaded",
                         (target / "sources.json").string()));
    }
  }
  if (sources_part) {
    if (const json document = read_json_if_exists(target / "players.json"); !document.is_null()) {
      players_.from_json(*this, document, on_error, (target / "players.json").string());
    }
  }
  bool sinks_part = true;
  if (const json document = read_json_if_exists(target / "sinks.json"); !document.is_null()) {
    sinks_part = sinks_from_json(document, on_error, (target / "sinks.json").string());
    if (!sinks_part) {
      report(fmt::format("{} holds no \"source_group\" list: no media sinks or streamers were loaded",
                         (target / "sinks.json").string()));
    }
  }
  if (sinks_part) {
    if (const json document = read_json_if_exists(target / "streamers.json"); !document.is_null()) {
      streamers_.from_json(*this, document, on_error, (target / "streamers.json").string());
    }
  }
  update_play_stream_mix();
  return sources_part || sinks_part;
}

} // namespace ostrel::kelvo
