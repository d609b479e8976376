#include "app/workspace/components/media_serializers.h"

#include <algorithm>

#include "app/workspace/components/json_values.h"
#include "base/logger.h"

namespace ostrel::kelvo {

using namespace json_values;

namespace {

// The first registry entry whose player's first video source is `source`;
// players without video are passed over.
const PlayerEntry* entry_of(const std::vector<PlayerEntry>& entries, const media::IVideoSource* source) {
  for (const PlayerEntry& entry : entries) {
    if (entry.player && entry.player->video_source_count() > 0 && entry.player->get_video_source(0) == source) {
      return &entry;
    }
  }
  return nullptr;
}

} // namespace

nlohmann::json VideoCompLoadSave::save(const std::shared_ptr<engine::VideoPlayerComponent>& component) {
  nlohmann::json data;
  data["version"] = "0.1.0";
  backend::IVideoPlayer& renderer_player = *component->get_video_player();
  if (const std::shared_ptr<media::IMediaPlayer> player = renderer_player.get_media_player()) {
    const std::vector<PlayerEntry> entries = players_.entries();
    const int count = player->video_source_count();
    for (int i = 0; i < count; ++i) {
      const media::IVideoSource* source = player->get_video_source(static_cast<unsigned>(i));
      if (!source) {
        continue;
      }
      if (const PlayerEntry* entry = entry_of(entries, source)) {
        data["color_source"] = entry->name;
        data["index"] = i;
      }
    }
  }
  if (const std::shared_ptr<backend::Texture> texture = renderer_player.get_texture()) {
    const std::uint32_t at = position_in(textures_, texture);
    // The player fills the texture every frame; its pixels are not worth keeping.
    textures_.set_store_image(at, false);
    data["Vid_texture"] = at;
  }
  data["texture_update"] = renderer_player.get_texture_update();
  return data;
}

std::shared_ptr<engine::VideoPlayerComponent> VideoCompLoadSave::load(const nlohmann::json& data) {
  if (!data.is_object() || !data.contains("version") || !data.contains("color_source")) {
    return nullptr;
  }
  const nlohmann::json& wanted = data.at("color_source");
  const std::vector<PlayerEntry> entries = players_.entries();
  const auto match = std::find_if(entries.begin(), entries.end(), [&](const PlayerEntry& entry) {
    return wanted.is_string() && wanted.get_ref<const std::string&>() == entry.name;
  });
  if (match == entries.end()) {
    return nullptr;
  }
  if (match->source_flag && match->player) {
    match->player->play();
  }
  auto component = std::make_shared<engine::VideoPlayerComponent>(match->player);
  // The play state is not kept: a loaded clip plays, as one does when it is put on an object. Without this a file's
  // player (whose entry's flag is clear) stayed stopped, its picture still and its sound silent.
  if (match->player && !match->source_flag) {
    component->set_state(0);
  }
  if (data.contains("Vid_texture")) {
    if (std::shared_ptr<backend::Texture> texture = textures_.get(position(data.at("Vid_texture"), "Vid_texture"))) {
      component->get_video_player()->set_texture(texture);
      component->get_video_player()->set_texture_update(data.at("texture_update").get<bool>());
    }
  }
  return component;
}

nlohmann::json SkyBoxLoaderSaver::save(const std::shared_ptr<engine::SkyboxComponent>& component) {
  nlohmann::json data;
  const backend::EnvBox* box = component->get_texture();
  if (box && box->texture) {
    data["SkyBox"] = position_in(textures_, box->texture);
  } else {
    utils::get_logger()->warn("SkyBox Data Not added");
  }
  return data;
}

std::shared_ptr<engine::SkyboxComponent> SkyBoxLoaderSaver::load(const nlohmann::json& data) {
  if (!data.is_object() || !data.contains("SkyBox")) {
    return nullptr;
  }
  return std::make_shared<engine::SkyboxComponent>(textures_.get(position(data.at("SkyBox"), "SkyBox")));
}

} // namespace ostrel::kelvo
