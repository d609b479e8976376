#pragma once
// The registry of the open workspace's media: sources and sinks by the name of the creator that made them, the
// players and streamers bound to them, the creator lists, and the play-stream mix. Saved to and loaded from the
// workspace's "media_assets" folder.
//
// Thread rules: no lock; one thread (the main thread) uses it. Import completions reach it through the main
// thread's task queue (creator_import.h). Players and streamers run on the registry's media manager.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/media_assets/creators/creator.h"
#include "app/media_assets/play_stream_context.h"
#include "media/media_manager.h"

namespace ostrel::kelvo {

class MediaAssets;

// Records of one kind (sources or sinks), by creator name in byte order.
template <typename Record, typename Media> class RecordMap {
public:
  using List = std::vector<Record>;

  // A copy of that creator's list; empty when there is none.
  List get(std::string_view creator) const;
  // Every key, also those whose list has become empty.
  std::vector<std::string> creator_names() const;
  void add(std::string_view creator, const Record& record);
  // Removes every record of that object, wherever it is filed.
  void remove(const std::shared_ptr<Media>& media);
  void clear() { map_.clear(); }
  const std::map<std::string, List, std::less<>>& data() const { return map_; }

  static const std::shared_ptr<Media>& media_of(const Record& record);

protected:
  std::map<std::string, List, std::less<>> map_;
};

class Sources : public RecordMap<MSourceType, media::IMediaSource> {
public:
  // The first record of that source in key and list order; std::runtime_error "No Object Found" when none is.
  MSourceType find(const std::shared_ptr<media::IMediaSource>& source) const;
  // Overwrites every record of that source; nothing when none is.
  void update(const std::shared_ptr<media::IMediaSource>& source, const MSourceType& record);
};

using Sinks = RecordMap<MSinkType, media::IMediaSink>;

struct PlayerEntry {
  std::shared_ptr<media::IMediaPlayer> player;
  std::weak_ptr<media::IMediaSource> source;
  std::string name;
  bool source_flag = false;
};

struct StreamerEntry {
  std::string name;
  std::weak_ptr<media::IMediaSink> sink;
  std::shared_ptr<media::IMediaStreamer> streamer;
};

using ErrorReporter = std::function<void(std::string_view)>;

class Players {
public:
  explicit Players(Sources& sources) : sources_(sources) {}
  // Adds the entry only while `source` is registered; false otherwise.
  bool add(std::string_view name, const std::shared_ptr<media::IMediaPlayer>& player,
           const std::shared_ptr<media::IMediaSource>& source, bool source_flag);
  void remove(const std::shared_ptr<media::IMediaPlayer>& player);
  void clear() { entries_.clear(); }
  const std::vector<PlayerEntry>& entries() const { return entries_; }
  // {"players":[{"Creator","player_name","source_name"}...]} or null without entries; only those `keep` picks
  // when it is given.
  nlohmann::json to_json(const std::function<bool(const PlayerEntry&)>& keep = {}) const;
  // Replaces the entries with those of `document`; false when it holds no "players". An entry that cannot be read
  // is left out and told to `on_error`, naming `file`.
  bool from_json(MediaAssets& assets, const nlohmann::json& document, const ErrorReporter& on_error = {},
                 std::string_view file = "players.json");

private:
  Sources& sources_;
  std::vector<PlayerEntry> entries_;
};

class Streamers {
public:
  explicit Streamers(Sinks& sinks) : sinks_(sinks) {}
  bool add(std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer,
           const std::shared_ptr<media::IMediaSink>& sink);
  void remove(const std::shared_ptr<media::IMediaStreamer>& streamer);
  void clear() { entries_.clear(); }
  const std::vector<StreamerEntry>& entries() const { return entries_; }
  nlohmann::json to_json() const;
  bool from_json(MediaAssets& assets, const nlohmann::json& document, const ErrorReporter& on_error = {},
                 std::string_view file = "streamers.json");

private:
  Sinks& sinks_;
  std::vector<StreamerEntry> entries_;
};

class MediaAssets {
public:
  MediaAssets();
  ~MediaAssets();
  MediaAssets(const MediaAssets&) = delete;
  MediaAssets& operator=(const MediaAssets&) = delete;

  Sources& sources() { return sources_; }
  Sinks& sinks() { return sinks_; }
  Players& players() { return players_; }
  Streamers& streamers() { return streamers_; }
  std::vector<std::unique_ptr<ISourceCreator>>& source_creators() { return source_creators_; }
  std::vector<std::unique_ptr<ISinkCreator>>& sink_creators() { return sink_creators_; }

  IPlayStreamMix* get_play_stream_mix() { return mix_.get(); }
  // Destroys the previous mix before returning.
  void set_play_stream_mix(std::unique_ptr<IPlayStreamMix> mix);
  // Rebuilds the mix from the entries; nothing without a mix.
  void update_play_stream_mix();

  // What the presenter is to be told of sources that ended on their own since the last call (a captured window
  // that closed), each once.
  std::vector<std::string> take_source_notices();

  std::shared_ptr<media::IMediaPlayer> create_player(const std::shared_ptr<media::IMediaSource>& source);
  std::shared_ptr<media::IMediaStreamer> create_streamer(const std::shared_ptr<media::IMediaSink>& sink);

  // Writes folder/"media_assets"/{sources,players,sinks,streamers}.json. Each file is written whole to a temporary
  // file and renamed over the old one; a part without content removes its file; text that is not UTF-8 is written
  // with U+FFFD in its bad bytes' place. Throws the file system's errors.
  // `keep`, when given, picks the players written; the others are left out of "players.json".
  void save(const std::filesystem::path& folder, const std::function<bool(const PlayerEntry&)>& keep = {});
  // Empties the registry, then re-creates what the folder describes; creators' failures and errors of single
  // records go to `on_error`. True when the sources part or the sinks part was read. A file that cannot be read
  // (malformed, empty, a folder, larger than 4 MiB) throws with a text naming it; what was read before stays.
  bool load(const std::filesystem::path& folder, const ErrorReporter& on_error);

  // The file texts `save` writes (empty for a part without content).
  struct Files {
    std::string sources, players, sinks, streamers;
  };
  Files to_files(const std::function<bool(const PlayerEntry&)>& keep = {}) const;

  static nlohmann::json sources_to_json(const Sources& sources);
  static nlohmann::json sinks_to_json(const Sinks& sinks);
  // A record or group that cannot be read is left out and told to `on_error`, naming `file`.
  bool sources_from_json(const nlohmann::json& document, const ErrorReporter& on_error,
                         std::string_view file = "sources.json");
  bool sinks_from_json(const nlohmann::json& document, const ErrorReporter& on_error,
                       std::string_view file = "sinks.json");
  static std::optional<Properties> properties_from_text(std::string_view text);
  static std::string properties_to_text(const Properties& properties);
  // The file's first JSON value, null when it does not exist; std::runtime_error naming the file otherwise.
  static nlohmann::json read_json_if_exists(const std::filesystem::path& path);

private:
  media::MediaManager media_manager_{2};
  Sources sources_;
  Sinks sinks_;
  Players players_{sources_};
  Streamers streamers_{sinks_};
  std::vector<std::unique_ptr<ISourceCreator>> source_creators_;
  std::vector<std::unique_ptr<ISinkCreator>> sink_creators_;
  std::unique_ptr<IPlayStreamMix> mix_;
};

} // namespace ostrel::kelvo
