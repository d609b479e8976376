#include "backend/graph/pick_request.h"

#include <utility>

#include "backend/passes/pickup_system.h"

namespace ostrel::backend {

void PickCycle::request(const Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point,
                        PickRequest::Callback callback, PickupSystem& picks) {
  const std::array<float, 2> from_bottom{point[0], static_cast<float>(size.height) - point[1]};
  if (!pending_) {
    pending_.emplace(PickRequest{camera, from_bottom, size, std::move(callback)});
    picks.set_enabled(true);
    state_ = recording;
    return;
  }
  pending_->camera = camera;
  pending_->point = from_bottom;
  pending_->size = size;
  pending_->callback = std::move(callback);
}

void PickCycle::serve(PickupSystem& picks) {
  if (!pending_) {
    return;
  }
  // The cycle is over before the answer goes out, so a throwing pass, read or callback leaves it
  // idle with the copy off.
  PickRequest served = std::move(*pending_);
  pending_.reset();
  state_ = idle;
  picks.set_enabled(false);
  try {
    picks.selection_pass(served.camera);
  } catch (...) {
    // What was copied must not open the next request's list.
    picks.discard();
    throw;
  }
  std::optional<std::uint32_t> index =
      picks.pick(static_cast<double>(served.point[0]), static_cast<double>(served.point[1]), served.size);
  if (served.callback) {
    served.callback(std::move(index));
  }
}

void PickCycle::end_render(PickupSystem& picks) {
  if (pending_) {
    picks.discard();
  }
}

} // namespace ostrel::backend
