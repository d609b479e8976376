/*
 * Ties a component to a renderer video player through a shared lease and passes play, pause and
 * stop on to the media player held there. Clones share the lease, and with it the media player,
 * but each keeps its own state_, copied when it is cloned.
 */
#include "engine/video_player_component.h"

#include <stdexcept>

#include "engine/logger.h"
#include "engine/record_lookup.h"
#include "engine/renderer_access.h"

namespace ostrel::engine {

// The service is asked again by id because the lease needs the player itself, not just what
// create() returns.
VideoPlayerComponent::Lease::Lease() : id(0), player(nullptr) {
  auto& service = current_renderer().video_player_service();
  id = service.create().id;
  auto found = service.get(id);
  if (!found) {
    get_logger()->error("Player Not Present in ID {}", id);
    throw std::runtime_error("Player Not Present ");
  }
  player = &found->get();
}

VideoPlayerComponent::Lease::~Lease() {
  // After shut-down released the renderer there is nothing left to erase.
  erase_record(&backend::Renderer::video_player_service, id);
}

VideoPlayerComponent::VideoPlayerComponent() : lease_(std::make_shared<Lease>()) {}

VideoPlayerComponent::VideoPlayerComponent(std::shared_ptr<media::IMediaPlayer> player)
    : lease_(std::make_shared<Lease>()) {
  if (player) {
    lease_->player->set_media_player(player);
  } else {
    get_logger()->error("Media Player Empty while adding to Video Player Component");
  }
}

void VideoPlayerComponent::set_state(std::int32_t state) {
  auto player = get_media_player();
  // A player stops by itself at the end of its clip while the state still reads "play": Play starts it again.
  const bool ended = state == 0 && player && player->is_stopped();
  // Repeating a state does nothing, except that play on a player that has stopped goes through:
  // state_ is 0 and is_stopped() is true, so play() is called again.
  if (state == state_ && !ended) {
    return;
  }
  // state_ stays as it was, so the same request takes effect if repeated once a player is set.
  if (!player) {
    get_logger()->info("Media Player Empty");
    return;
  }
  switch (state) {
  case 0:
    player->play();
    break;
  case 1:
    player->pause();
    break;
  case 2:
    player->stop();
    break;
  default:
    break;
  }
  state_ = state;
}

void VideoPlayerComponent::set_media_player(const std::shared_ptr<media::IMediaPlayer>& player) {
  // The old player is stopped before it is replaced, and state_ becomes 2, so the new one does not
  // start until set_state(0).
  if (state_ != 2) {
    if (auto current = get_media_player()) {
      current->stop();
      state_ = 2;
    } else {
      get_logger()->info("Media Player Empty");
    }
  }
  lease_->player->set_media_player(player);
}

} // namespace ostrel::engine
