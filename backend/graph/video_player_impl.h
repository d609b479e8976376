#pragma once
// The renderer's only video player: the media player whose frames are shown, the texture that
// shows them and the switch of the per-frame upload. The render system writes each new frame
// into `upload_target()` when the switch is on.
//
// Thread rules: the engine's thread only; no lock.

#include <cstdint>
#include <memory>

#include "backend/graph/video_player.h"

namespace ostrel::backend {

class Device;

// Where the per-frame upload writes: the device and the texture (empty: frames are dropped).
struct VideoUploadTarget {
  Device* device = nullptr;
  std::shared_ptr<Texture> texture;
};

class VideoPlayerImpl final : public IVideoPlayer {
public:
  // `id` is only the key the player is kept under; `device` must outlive the player.
  VideoPlayerImpl(std::uint32_t id, Device& device);
  ~VideoPlayerImpl() override;
  VideoPlayerImpl(const VideoPlayerImpl&) = delete;
  VideoPlayerImpl& operator=(const VideoPlayerImpl&) = delete;
  VideoPlayerImpl(VideoPlayerImpl&&) noexcept = default;
  VideoPlayerImpl& operator=(VideoPlayerImpl&&) noexcept = default;

  // A new 2D RGBA8 texture of video source 0's frame size, which becomes the shown and the
  // upload texture. Without a media player or video: a warning and an empty result, no change.
  std::shared_ptr<Texture> allocate_texture() override;
  // Shows `texture` and uploads into it. Empty detaches both. Not 2D: std::invalid_argument,
  // no change.
  void set_texture(const std::shared_ptr<Texture>& texture) override;
  std::shared_ptr<Texture> get_texture() override;
  void set_texture_update(bool enabled) override;
  bool get_texture_update() override;
  std::shared_ptr<media::IMediaPlayer> get_media_player() override;
  void set_media_player(const std::shared_ptr<media::IMediaPlayer>& player) override;

  const VideoUploadTarget& upload_target() const { return upload_; }

private:
  Device* device_;
  VideoUploadTarget upload_;
  std::shared_ptr<media::IMediaPlayer> media_player_;
  std::shared_ptr<Texture> texture_;
  bool texture_update_ = false;
};

} // namespace ostrel::backend
