#pragma once
// The renderer's video player: a media player's frames shown through a texture.

#include <memory>

#include "backend/pass_base/texture.h"

namespace ostrel::media {
class IMediaPlayer;
}

namespace ostrel::backend {

class IVideoPlayer {
public:
  virtual ~IVideoPlayer() = default;
  // A texture of the video's frame size, or empty when there is no video.
  virtual std::shared_ptr<Texture> allocate_texture() = 0;
  virtual void set_texture(const std::shared_ptr<Texture>& texture) = 0;
  virtual std::shared_ptr<Texture> get_texture() = 0;
  virtual void set_texture_update(bool enabled) = 0;
  virtual bool get_texture_update() = 0;
  virtual std::shared_ptr<media::IMediaPlayer> get_media_player() = 0;
  virtual void set_media_player(const std::shared_ptr<media::IMediaPlayer>& player) = 0;
};

} // namespace ostrel::backend
