#pragma once
// Plays one node channel of an animation: writes the interpolated position, rotation and scale
// into the node object's transform. Key times are fractions of the animation's duration.
//
// Thread rules: made on the importing thread; reset and update run on the thread that advances
// the engine's actions.

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/action_task.h"

struct aiNodeAnim;

namespace ostrel::engine {
class TranslationComponent;
}

namespace ostrel::modelIO {

class NodeActionTask : public engine::ActionTask {
public:
  // Keys by time, in ascending order, one per time.
  using Vec3Keys = std::vector<std::pair<double, std::array<float, 3>>>;
  // Quaternions as x, y, z, w.
  using QuatKeys = std::vector<std::pair<double, std::array<float, 4>>>;

  // Copies the keys of `channel`; a duration of 0 puts every key at time 0.
  NodeActionTask(std::shared_ptr<engine::TranslationComponent> target, const aiNodeAnim& channel,
                 double duration_ticks);

  void start() override {}
  // Writes the keys at time 0 of each kind; a kind without one is left as it is.
  void reset() override;
  void completed() override {}
  // Writes each kind's value at `progress`; between keys they blend linearly (rotations by a
  // normalised blend along the shorter arc), before the first key and after the last the nearest
  // key holds. A kind without keys is left as it is.
  void update(double progress) override;

  // The blended value of `keys` at `progress`; empty without keys.
  static std::optional<std::array<float, 3>> bracket_keys(const Vec3Keys& keys, double progress);
  static std::optional<std::array<float, 4>> rotation_at(const QuatKeys& keys, double progress);

  const Vec3Keys& position_keys() const { return positions_; }
  const QuatKeys& rotation_keys() const { return rotations_; }
  const Vec3Keys& scale_keys() const { return scales_; }

private:
  void load_keys(const aiNodeAnim& channel, double duration_ticks);

  std::shared_ptr<engine::TranslationComponent> target_;
  Vec3Keys positions_;
  QuatKeys rotations_;
  Vec3Keys scales_;
};

} // namespace ostrel::modelIO
