#pragma once
// Components that show pictures from outside the scene: a video player's
// frames, found again through the media-asset registry, and the skybox.

#include <memory>

#include "app/media_assets/media_assets.h"
#include "app/workspace/components/template_serializer.h"
#include "app/workspace/store/device_stores.h"
#include "engine/skybox_component.h"
#include "engine/video_player_component.h"

namespace ostrel::kelvo {

// {"version": "0.1.0", "color_source": registry entry name, "index", "Vid_texture", "texture_update"}.
class VideoCompLoadSave : public ITemplateSerializer<engine::VideoPlayerComponent> {
public:
  VideoCompLoadSave(const Players& players, TextureStore& textures)
      : ITemplateSerializer("VideoSource"), players_(players), textures_(textures) {}
  // The video texture's entry is marked so that its pixels are not saved.
  nlohmann::json save(const std::shared_ptr<engine::VideoPlayerComponent>& component) override;
  // Empty when the data has no "version" or names no registered player.
  std::shared_ptr<engine::VideoPlayerComponent> load(const nlohmann::json& data) override;

private:
  const Players& players_;
  TextureStore& textures_;
};

// {"SkyBox": cube texture position}; null data for a skybox without a texture.
class SkyBoxLoaderSaver : public ITemplateSerializer<engine::SkyboxComponent> {
public:
  explicit SkyBoxLoaderSaver(TextureStore& textures) : ITemplateSerializer("SkyBox"), textures_(textures) {}
  nlohmann::json save(const std::shared_ptr<engine::SkyboxComponent>& component) override;
  std::shared_ptr<engine::SkyboxComponent> load(const nlohmann::json& data) override;

private:
  TextureStore& textures_;
};

} // namespace ostrel::kelvo
