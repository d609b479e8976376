/*
 * Ties a media player's frames to the texture they are uploaded into. The shown texture and the
 * upload texture change together, whether one is allocated, supplied by the caller or detached. A
 * media player with a video source must be set before a texture can be allocated; replacing the
 * player later leaves the current texture in place, whatever the new video's frame size.
 */
#include "backend/graph/video_player_impl.h"

#include <stdexcept>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"
#include "backend/device/resource_descs.h"
#include "backend/device/resource_handles.h"
#include "frames/media_interfaces.h"

namespace ostrel::backend {

namespace {

TextureDesc frame_desc(const utils::ImgSize& size) {
  TextureDesc desc;
  desc.generate_mips = 0;
  desc.meta = utils::ImageMetaData(size, utils::pixel::rgba8, {});
  desc.target = texture::target_type::texture_2D;
  desc.samples = texture::sample_bits::one;
  return desc;
}

} // namespace

VideoPlayerImpl::VideoPlayerImpl(std::uint32_t /*id*/, Device& device) : device_(&device) { upload_.device = &device; }

VideoPlayerImpl::~VideoPlayerImpl() {
  texture_.reset();
  media_player_.reset();
  // Dropped last, so the upload texture is still held here while the media player is let go.
  upload_.texture.reset();
}

std::shared_ptr<Texture> VideoPlayerImpl::allocate_texture() {
  if (!media_player_ || media_player_->video_source_count() <= 0) {
    get_logger()->warn("No Texture Allocated in Video Player");
    return nullptr;
  }
  const utils::ImgSize size = media_player_->get_video_source(0)->frame_size();
  std::shared_ptr<Texture> texture;
  {
    const auto context = device_->create_immediate_context();
    texture = context->create_texture("Video Player Tex", frame_desc(size), false);
  }
  // Assigned only once creation has returned, so an exception from it leaves the earlier texture
  // in use.
  texture_ = texture;
  upload_.texture = texture;
  get_logger()->info("Texture Allocated for Video Player");
  return texture;
}

void VideoPlayerImpl::set_texture(const std::shared_ptr<Texture>& texture) {
  if (!texture) {
    // Detached: the video must stop writing into a texture that may now belong to someone else.
    texture_.reset();
    upload_.texture.reset();
    return;
  }
  // Checked before either member is assigned, so the shown and upload textures cannot end up
  // different after a refusal.
  if (texture->target != texture::target_type::texture_2D) {
    log_throw<std::invalid_argument>("Video Player Texture Target Not 2D");
  }
  texture_ = texture;
  upload_.texture = texture;
}

std::shared_ptr<Texture> VideoPlayerImpl::get_texture() { return texture_; }

void VideoPlayerImpl::set_texture_update(bool enabled) { texture_update_ = enabled; }

bool VideoPlayerImpl::get_texture_update() { return texture_update_; }

std::shared_ptr<media::IMediaPlayer> VideoPlayerImpl::get_media_player() { return media_player_; }

void VideoPlayerImpl::set_media_player(const std::shared_ptr<media::IMediaPlayer>& player) { media_player_ = player; }

} // namespace ostrel::backend
