#pragma once
// The renderer's pick requests and the three-call cycle that serves them: the first `render`
// after a request switches the pick copy on, so the next frame's meshes and instances also go to
// the pick system; the second records the pick pass for the request's camera; the third reads the
// pixel under the point and answers, before that frame is submitted.
//
// Thread rules: the renderer's thread only; no lock.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/utils/image.h"
#include "backend/pass_base/camera.h"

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
  enum State : std::int32_t { idle = 0, recording = 1, reading = 2 };

  // Stores the request, or overwrites the pending one in place; a replaced callback is dropped
  // uncalled and the cycle under way carries on with the new values.
  void request(const Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point,
               PickRequest::Callback callback);
  // One `render`'s step; does nothing while no request is pending.
  void advance(PickupSystem& picks);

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
