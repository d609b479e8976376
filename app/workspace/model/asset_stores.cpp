/*
 * Carries out the asset stores' actions by handing each one to whatever holds the asset. Material
 * and sampler calls go straight through the shared context to the workspace operations, and
 * textures are created and uploaded through a device context fetched for the call. Players and
 * streamers live in the media registry, so their stores keep no list of their own, while the
 * texture store owns its list. A change to the players or streamers is followed by a refresh of
 * the play-stream mix, which has to come after the registry edit to take it into account.
 */
#include "app/workspace/model/asset_stores.h"

#include <algorithm>
#include <stdexcept>

#include "base/logger.h"
#include "backend/device/device_context.h"
#include "backend/graph/backend.h"

namespace ostrel::kelvo::assets {

namespace {

auto log() { return utils::get_logger(); }

// Looks the renderer up on each call instead of caching it, so a missing back end or device shows
// up as an exception at the point of use and not as a null dereference.
std::shared_ptr<backend::IDeviceContext<0>> immediate_context() {
  backend::Backend* renderer = backend::get_backend();
  if (renderer == nullptr || !renderer->device) {
    throw std::runtime_error("Backend Has No Device");
  }
  return renderer->device->create_immediate_context();
}

// Scans the records of every creator in turn and compares by pointer identity, so the cost grows
// with the whole registry and two distinct objects with equal contents do not match.
template <class Map, class Media> bool registered(const Map& map, const std::shared_ptr<Media>& media) {
  for (const auto& [creator, records] : map.data()) {
    for (const auto& record : records) {
      if (Map::media_of(record) == media) {
        return true;
      }
    }
  }
  return false;
}

// The first entry of `handle` whose endpoint still lives in the registry, else null. A player
// keeps its source alive, so a source taken out of the registry may still exist.
template <class Entries, class Handle, class Map, class HandleOf, class EndpointOf>
auto registered_endpoint_of(const Entries& entries, const std::shared_ptr<Handle>& handle, const Map& map,
                            HandleOf handle_of, EndpointOf endpoint_of) -> const typename Entries::value_type* {
  // A handle may appear in several entries, so a match whose endpoint is gone or unregistered does
  // not end the search. With entries (A, expired), (B, live), (A, live and registered), a search
  // for A returns the third.
  for (const auto& entry : entries) {
    if (handle_of(entry) != handle) {
      continue;
    }
    // The lock yields null for an expired endpoint, which skips the registry scan; otherwise it
    // keeps the endpoint alive while the scan compares it.
    if (auto endpoint = endpoint_of(entry).lock(); endpoint && registered(map, endpoint)) {
      // The result points into the caller's container, so it must be used before that container is
      // changed.
      return &entry;
    }
  }
  return nullptr;
}

} // namespace

// [SECTION] materials and samplers

std::vector<std::weak_ptr<backend::Material>> MaterialStore::list_materials() {
  return context_.materials.list_materials();
}

void MaterialStore::create_material(std::string_view name) { context_.operations.add_material(std::string(name)); }

void MaterialStore::rename_material(const std::weak_ptr<backend::Material>& material, std::string_view new_name) {
  context_.operations.rename_material(material, std::string(new_name));
}

std::shared_ptr<backend::Sampler> MaterialStore::create_sampler(const std::weak_ptr<backend::Material>& material,
                                                                std::shared_ptr<backend::Texture> texture) {
  return context_.operations.create_sampler(material, texture);
}

void MaterialStore::remove_texture(const std::weak_ptr<backend::Material>& material, std::string_view slot) {
  context_.operations.remove_material_texture(material, std::string(slot));
}

void MaterialStore::remove_material(const std::weak_ptr<backend::Material>& material) {
  context_.operations.remove_material(material);
}

void SamplerStore::update_sampler(std::shared_ptr<backend::Sampler> sampler, const backend::SamplerDesc& desc) {
  context_.operations.update_sampler(sampler, desc);
  log()->info("Sampler Update");
}

// [SECTION] textures

std::shared_ptr<backend::Texture> TextureStore::create_cube_texture(std::string_view name,
                                                                    const std::vector<utils::Image>& faces) {
  // Checked before anything is created, because front() on an empty vector is undefined behaviour.
  if (faces.empty()) {
    throw std::out_of_range("invalid vector subscript");
  }
  backend::TextureDesc desc;
  desc.generate_mips = 0;
  // The first face's size and format describe the whole cube map; the other faces are not compared
  // with it here.
  desc.meta = faces.front().meta;
  desc.target = backend::texture::target_type::cube_map;
  auto context = immediate_context();
  std::shared_ptr<backend::Texture> texture = context->create_texture(std::string(name), desc, false);
  context->update_cube_texture(texture, faces);
  // The texture is not put in the list, so the caller must keep the returned pointer, or pass it
  // to add_texture to have it listed.
  return texture;
}

void TextureStore::add_texture(std::shared_ptr<backend::Texture> texture) { textures_.push_back(std::move(texture)); }

void TextureStore::import_texture(std::string_view file, std::string_view name) {
  const utils::Image image = utils::load_image(std::string(file));
  // The file's last row becomes the first row uploaded.
  utils::Image flipped(image.meta.size, image.meta.format, image.meta.steps);
  utils::Image::copy_flipped_to(image, flipped);
  backend::TextureDesc desc;
  desc.generate_mips = 0;
  desc.meta = image.meta;
  desc.target = backend::texture::target_type::texture_2D;
  // Lists the texture as well as creating it. Loading and flipping come first, so a file that
  // fails to load leaves the list unchanged.
  std::shared_ptr<backend::Texture> texture = create_texture(name, desc);
  immediate_context()->update_texture(texture, flipped);
  log()->info("Import Texture Pending");
}

std::shared_ptr<backend::Texture> TextureStore::create_texture(std::string_view name,
                                                               const backend::TextureDesc& desc) {
  std::shared_ptr<backend::Texture> texture = immediate_context()->create_texture(std::string(name), desc, false);
  textures_.push_back(texture);
  return texture;
}

// Compares pointers and drops this store's references; the texture itself lives on while anything
// else still holds it. A texture that is not listed changes nothing.
void TextureStore::remove_texture(const std::shared_ptr<backend::Texture>& texture) { std::erase(textures_, texture); }

// [SECTION] players

PlayerStore::~PlayerStore() {
  // Reaches the registry through the context reference, so the context and the media registry must
  // outlive this store.
  log()->debug("Turning off all Media Players");
  for (const auto& entry : context_.media.players().entries()) {
    entry.player->stop();
  }
}

std::shared_ptr<media::IMediaPlayer>
PlayerStore::add_player(std::string_view name, std::shared_ptr<media::IMediaSource> source, bool source_flag) {
  std::shared_ptr<media::IMediaPlayer> player = context_.media.create_player(source);
  // A refused registration is logged, not thrown: the caller still receives the new player, but it
  // will not show up in list_players.
  if (!context_.media.players().add(name, player, source, source_flag)) {
    log()->warn("Media Player {} Not Add in Assets", name);
  }
  context_.media.update_play_stream_mix();
  log()->info("Video Player Add in Store {}", name);
  return player;
}

std::vector<PlayerMediaEntry> PlayerStore::list_players() {
  std::vector<PlayerMediaEntry> list;
  for (const auto& entry : context_.media.players().entries()) {
    // The copied entry shares ownership of the player but holds its source weakly, so a list kept
    // by the caller does not prolong the source's life by itself.
    list.push_back({entry.player, entry.source, entry.name});
  }
  return list;
}

std::string PlayerStore::player_name(const media::IMediaPlayer* player) {
  for (const auto& entry : context_.media.players().entries()) {
    // Only the address is compared and the argument is not dereferenced.
    if (entry.player.get() == player) {
      return entry.name;
    }
  }
  log()->error("No Name found for Media Player ");
  return {};
}

void PlayerStore::remove_player(const std::shared_ptr<media::IMediaPlayer>& player) {
  context_.media.players().remove(player);
  // The mix would otherwise keep playing the removed player until the next refresh.
  context_.media.update_play_stream_mix();
  log()->info("Player Removed From Assets");
}

void PlayerStore::remove_player_and_source(const std::shared_ptr<media::IMediaPlayer>& player) {
  const auto& entries = context_.media.players().entries();
  // The lookup has to precede the player's removal, since the player's entry is what leads to its
  // source. It yields null when the source has already left the registry, and the source step is
  // then skipped.
  if (const PlayerEntry* entry = registered_endpoint_of(
          entries, player, context_.media.sources(), [](const PlayerEntry& e) { return e.player; },
          [](const PlayerEntry& e) -> const auto& { return e.source; })) {
    // Copied so that the log line below does not depend on the entry after the registry has been
    // changed.
    const std::string name = entry->name;
    context_.media.sources().remove(entry->source.lock());
    log()->info("Source {} Removed", name);
  }
  // Runs whether or not a registered source was found, so the player is taken out in either case.
  context_.media.players().remove(player);
  context_.media.update_play_stream_mix();
  log()->info("Player removed from Assets");
}

// [SECTION] streamers

StreamerStore::~StreamerStore() {
  log()->debug("Stop all Media Streamers");
  for (const auto& entry : context_.media.streamers().entries()) {
    entry.streamer->stop();
  }
}

std::shared_ptr<media::IMediaStreamer> StreamerStore::add_streamer(std::string_view name,
                                                                   std::shared_ptr<media::IMediaSink> sink) {
  std::shared_ptr<media::IMediaStreamer> streamer = context_.media.create_streamer(sink);
  // As with players, a streamer the registry refuses is still returned, with a warning as the only
  // sign.
  if (!context_.media.streamers().add(name, streamer, sink)) {
    log()->warn("Media Streamer {} Not Add in Assets", name);
  }
  context_.media.update_play_stream_mix();
  return streamer;
}

std::vector<StreamerMediaEntry> StreamerStore::list_streamers() {
  std::vector<StreamerMediaEntry> list;
  for (const auto& entry : context_.media.streamers().entries()) {
    list.push_back({entry.streamer, entry.sink, entry.name});
  }
  return list;
}

void StreamerStore::remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  context_.media.streamers().remove(streamer);
  context_.media.update_play_stream_mix();
  log()->info("Streamer Removed From Assets");
}

void StreamerStore::remove_streamer_and_sink(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  const auto& entries = context_.media.streamers().entries();
  // Same order as for players: the sink is found through the streamer's entry, so it is dealt with
  // before that entry is removed.
  if (const StreamerEntry* entry = registered_endpoint_of(
          entries, streamer, context_.media.sinks(), [](const StreamerEntry& e) { return e.streamer; },
          [](const StreamerEntry& e) -> const auto& { return e.sink; })) {
    const std::string name = entry->name;
    context_.media.sinks().remove(entry->sink.lock());
    log()->info("Sink {} Removed", name);
  }
  context_.media.streamers().remove(streamer);
  // One refresh at the end covers both removals.
  context_.media.update_play_stream_mix();
  log()->info("Streamer removed from Assets");
}

} // namespace ostrel::kelvo::assets
