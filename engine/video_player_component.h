#pragma once
// Puts a playing video on an object through a renderer video player, and drives the media player.
//
// Thread rules: main thread only.

#include <cstdint>
#include <memory>

#include "backend/graph/video_player.h"
#include "engine/component.h"
#include "frames/media_interfaces.h"

namespace ostrel::engine {

class VideoPlayerComponent final : public IComponent {
public:
  // Creates a renderer video player; throws std::runtime_error when the renderer cannot find it.
  VideoPlayerComponent();
  // As above, then hands `player` to the video player (logged when empty).
  explicit VideoPlayerComponent(std::shared_ptr<media::IMediaPlayer> player);
  // Shares the source's renderer player.
  VideoPlayerComponent(const VideoPlayerComponent&) = default;
  VideoPlayerComponent& operator=(const VideoPlayerComponent&) = delete;
  ~VideoPlayerComponent() override = default;

  // A component sharing the same renderer player; the player goes with the last of them.
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<VideoPlayerComponent>(*this); }

  backend::IVideoPlayer* get_video_player() const { return lease_->player; }
  std::shared_ptr<media::IMediaPlayer> get_media_player() const { return lease_->player->get_media_player(); }
  std::int32_t get_state() const { return state_; }
  // 0 play, 1 pause, 2 stop; forwarded to the media player when there is one. Play is forwarded again when the
  // player has stopped by itself at the end of its clip.
  void set_state(std::int32_t state);
  // Stops the current media player unless stopped already, then hands over `player`.
  void set_media_player(const std::shared_ptr<media::IMediaPlayer>& player);

private:
  // One renderer player, shared by a component and its clones; erased by the last one.
  struct Lease {
    Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    std::uint32_t id;
    backend::IVideoPlayer* player;
  };

  std::shared_ptr<Lease> lease_;
  std::int32_t state_ = 2;
};

} // namespace ostrel::engine
