/*
 * Keeps the sources and sinks filed by creator name, along with the players and streamers that use
 * them. Records are matched by comparing shared pointers, so the live object is the identity and
 * names need not be unique. A player or streamer is accepted only if its source or sink is already
 * registered, so those must be added first. The mix is filled separately: `update_play_stream_mix`
 * empties it and adds the current entries.
 */
#include "app/media_assets/media_assets.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "capture/screen_source.h"

namespace ostrel::kelvo {

// The two specializations tell the shared map code which field holds the live object; they must
// stand before the instantiations below.
template <>
const std::shared_ptr<media::IMediaSource>&
RecordMap<MSourceType, media::IMediaSource>::media_of(const MSourceType& record) {
  return record.source;
}

template <>
const std::shared_ptr<media::IMediaSink>& RecordMap<MSinkType, media::IMediaSink>::media_of(const MSinkType& record) {
  return record.sink;
}

// Gives a copy, empty for an unknown creator, so the caller may keep it while the map changes.
template <typename Record, typename Media>
typename RecordMap<Record, Media>::List RecordMap<Record, Media>::get(std::string_view creator) const {
  const auto it = map_.find(creator);
  return it == map_.end() ? List{} : it->second;
}

template <typename Record, typename Media> std::vector<std::string> RecordMap<Record, Media>::creator_names() const {
  std::vector<std::string> names;
  for (const auto& [name, list] : map_) {
    names.push_back(name);
  }
  return names;
}

template <typename Record, typename Media>
void RecordMap<Record, Media>::add(std::string_view creator, const Record& record) {
  // The key string is built only when the creator is new.
  auto it = map_.find(creator);
  if (it == map_.end()) {
    it = map_.emplace(std::string(creator), List{}).first;
  }
  it->second.push_back(record);
}

// Only records go: a creator whose list becomes empty stays in the map and in `creator_names`.
template <typename Record, typename Media> void RecordMap<Record, Media>::remove(const std::shared_ptr<Media>& media) {
  for (auto& [name, list] : map_) {
    std::erase_if(list, [&](const Record& r) { return media_of(r) == media; });
  }
}

// The member bodies are in this file, so a further record type needs its own instantiation here.
template class RecordMap<MSourceType, media::IMediaSource>;
template class RecordMap<MSinkType, media::IMediaSink>;

// Returns a copy; changes to it reach the map only through `update`.
MSourceType Sources::find(const std::shared_ptr<media::IMediaSource>& source) const {
  for (const auto& [name, list] : map_) {
    for (const auto& record : list) {
      if (record.source == source) {
        return record;
      }
    }
  }
  throw std::runtime_error("No Object Found");
}

// Without a match nothing changes and nothing is reported, unlike `find`, which throws.
void Sources::update(const std::shared_ptr<media::IMediaSource>& source, const MSourceType& record) {
  for (auto& [name, list] : map_) {
    for (auto& r : list) {
      if (r.source == source) {
        r = record;
      }
    }
  }
}

namespace {

template <typename Map, typename Media> bool is_registered(const Map& map, const std::shared_ptr<Media>& media) {
  for (const auto& [name, list] : map.data()) {
    for (const auto& record : list) {
      if (Map::media_of(record) == media) {
        return true;
      }
    }
  }
  return false;
}

} // namespace

bool Players::add(std::string_view name, const std::shared_ptr<media::IMediaPlayer>& player,
                  const std::shared_ptr<media::IMediaSource>& source, bool source_flag) {
  // Checked only at this moment; `RecordMap::remove` does not touch the entries made here.
  if (!is_registered(sources_, source)) {
    return false;
  }
  entries_.push_back(PlayerEntry{player, source, std::string(name), source_flag});
  return true;
}

void Players::remove(const std::shared_ptr<media::IMediaPlayer>& player) {
  std::erase_if(entries_, [&](const PlayerEntry& e) { return e.player == player; });
}

bool Streamers::add(std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer,
                    const std::shared_ptr<media::IMediaSink>& sink) {
  if (!is_registered(sinks_, sink)) {
    return false;
  }
  entries_.push_back(StreamerEntry{std::string(name), sink, streamer});
  return true;
}

void Streamers::remove(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  std::erase_if(entries_, [&](const StreamerEntry& e) { return e.streamer == streamer; });
}

MediaAssets::MediaAssets() = default;

MediaAssets::~MediaAssets() {
  // The mix goes first: its teardown still reaches the players' buffers.
  mix_.reset();
}

void MediaAssets::set_play_stream_mix(std::unique_ptr<IPlayStreamMix> mix) {
  if (mix.get() == mix_.get()) {
    return;
  }
  // Destroys the old mix while `mix_` is empty; a plain move assignment would install the new one
  // before destroying the old.
  mix_.reset();
  mix_ = std::move(mix);
}

void MediaAssets::update_play_stream_mix() {
  if (!mix_) {
    return;
  }
  // Without clearing first, entries still present would be added a second time.
  mix_->clear();
  for (const auto& entry : players_.entries()) {
    mix_->add_player(entry.name, entry.player);
  }
  for (const auto& entry : streamers_.entries()) {
    mix_->add_streamer(entry.name, entry.streamer);
  }
}

std::vector<std::string> MediaAssets::take_source_notices() {
  std::vector<std::string> notices;
  for (const auto& [creator, list] : sources_.data()) {
    for (const MSourceType& record : list) {
      // Gives null for a source that is not a window capture, which is then skipped.
      const auto capture = std::dynamic_pointer_cast<screen::WinSource>(record.source);
      if (capture && capture->take_close_notice()) {
        const std::string& title = capture->title().empty() ? record.name : capture->title();
        notices.push_back(
            fmt::format("The captured window \"{}\" has closed: source \"{}\" has ended.", title, record.name));
      }
    }
  }
  return notices;
}

std::shared_ptr<media::IMediaPlayer> MediaAssets::create_player(const std::shared_ptr<media::IMediaSource>& source) {
  // A null player skips the loop and goes back to the caller as it is. The new player is not added
  // to `players_` here.
  std::shared_ptr<media::IMediaPlayer> player = media_manager_.create_media_player(source);
  // A player's pictures go to textures, which hold a picture's bottom row first, as imported stills do.
  for (int i = 0; player && i < player->video_source_count(); ++i) {
    if (media::IVideoSource* video = player->get_video_source(static_cast<unsigned>(i))) {
      video->set_flip_vertical(true);
    }
  }
  return player;
}

std::shared_ptr<media::IMediaStreamer> MediaAssets::create_streamer(const std::shared_ptr<media::IMediaSink>& sink) {
  return media_manager_.create_media_streamer(sink);
}

} // namespace ostrel::kelvo
