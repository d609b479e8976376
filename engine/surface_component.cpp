/*
 * Setting a surface primary first clears the flag on the other surfaces collected from its owner's
 * scene. The drag input time is not stored here: both accessors walk from the owner to its video
 * player's input, and where a link is missing the getter returns empty and the setter does
 * nothing.
 */
#include "engine/surface_component.h"

#include "engine/game_object.h"
#include "engine/scene.h"
#include "engine/video_player_component.h"
#include "frames/media_interfaces.h"

namespace ostrel::kelvo {

namespace {

// Owner, its video player, the media player, its source, the source's input: any missing link
// ends the walk.
template <class Fn> void with_input(const engine::CompServiceHandle& handle, Fn&& fn) {
  auto owner = handle.get_owner().lock();
  if (!owner) {
    return;
  }
  auto video = owner->get_component<engine::VideoPlayerComponent>();
  if (!video) {
    return;
  }
  auto player = video->get_media_player();
  if (!player) {
    return;
  }
  auto source = player->get_media_source().lock();
  if (!source) {
    return;
  }
  auto* input_source = dynamic_cast<m_inter::IMediaSource*>(source.get());
  if (input_source == nullptr) {
    return;
  }
  // Both the returned holder and the pointer in it may be null, so fn runs only past both checks,
  // while the locked owner and source stay alive.
  if (auto input = input_source->get_input(); input && *input != nullptr) {
    fn(**input);
  }
}

} // namespace

void SurfaceComponent::set_primary(bool value) {
  if (value && !is_primary_) {
    if (auto owner = get_owner().lock()) {
      // The nested calls pass false, which takes the other branch and touches only that surface,
      // so there is no further recursion. Without an owner, just this flag is set.
      for (const auto& other : owner->get_scene().collect_components<SurfaceComponent>()) {
        if (other.get() != this) {
          other->set_primary(false);
        }
      }
    }
    is_primary_ = true;
  } else if (!value && is_primary_) {
    is_primary_ = false;
  }
}

std::optional<std::chrono::milliseconds> SurfaceComponent::get_drag_input() const {
  std::optional<std::chrono::milliseconds> time;
  with_input(*this, [&time](m_inter::Iinput& input) { time = input.get_response_time(); });
  return time;
}

void SurfaceComponent::set_drag_input(const std::chrono::milliseconds& time) {
  with_input(*this, [&time](m_inter::Iinput& input) { input.set_response_time(time); });
}

} // namespace ostrel::kelvo
