#pragma once
// The renderer's pick requests and the two-step cycle that serves them: a request switches the
// pick copy on, so the meshes and instances pushed after it also go to the pick system, and the
// next `render` records the pick pass for the request's camera, reads the pixel under the point
// (waiting for that small pass alone, not for the frame) and answers, before that frame's
// submission. A request made inside a `render` keeps only the pushes of the frame after it.
//
// Thread rules: the renderer's thread only; no lock.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "backend/pass_base/camera.h"
#include "base/image.h"

namespace ostrel::backend {

class PickupSystem;

struct PickRequest {
  using Callback = std::function<void(std::optional<std::uint32_t>&&)>;

  Camera camera;
  // x, and y measured from the bottom edge of the image.
  std::array<float, 2> point{};
  utils::ImgSize size;
  Callback callback;
};

class PickCycle {
public:
  enum State : std::int32_t { idle = 0, recording = 1 };

  // Stores the request and switches the pick copy on, or overwrites the pending request in place;
  // a replaced callback is dropped uncalled and the cycle under way carries on with the new values.
  void request(const Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point,
               PickRequest::Callback callback, PickupSystem& picks);
  // At the start of a `render`: serves the pending request with the pushes copied since it came.
  // Does nothing while no request is pending.
  void serve(PickupSystem& picks);
  // At the end of a `render`: a request that came during it drops what was copied meanwhile, so
  // its pick pass draws exactly the next frame's pushes.
  void end_render(PickupSystem& picks);

  // While true, the frame's meshes and instances also go to the pick system.
  bool recording_frame() const { return state_ == recording; }
  std::int32_t state() const { return state_; }
  bool pending() const { return pending_.has_value(); }

private:
  std::int32_t state_ = idle;
  // Dropped uncalled on destruction.
  std::optional<PickRequest> pending_;
};

} // namespace ostrel::backend
