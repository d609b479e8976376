#pragma once
// A key-frame animation of an object's translation component: nine tracks, "t_x" to "s_z".

#include <array>
#include <memory>

#include "engine/action_task.h"
#include "engine/key_frame_track.h"

namespace ostrel::engine {

class TranslationComponent;

class AnimationTask : public ActionTask {
public:
  // Track order: t_x, t_y, t_z, r_x, r_y, r_z, s_x, s_y, s_z.
  static constexpr std::array<const char*, 9> track_names{"t_x", "t_y", "t_z", "r_x", "r_y",
                                                          "r_z", "s_x", "s_y", "s_z"};

  AnimationTask() = default;
  ~AnimationTask() override = default;

  void start() override;
  void reset() override;
  void completed() override;
  void update(double progress) override;

  std::array<KeyFrameTrack, 9> tracks;

private:
  // Looks up the target's translation component; logs once when there is none.
  void bind_target();
  void apply(float x);

  bool reported_missing_target_ = false;
  // Taken when the task starts or is reset. The plain pointer is what target_ was made from, used
  // only while target_ has not expired, so updates test liveness without touching the count.
  std::weak_ptr<TranslationComponent> target_;
  TranslationComponent* target_raw_ = nullptr;
};

} // namespace ostrel::engine
