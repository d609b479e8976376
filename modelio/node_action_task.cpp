#include "modelio/node_action_task.h"

#include <cmath>
#include <iterator>

#include <assimp/anim.h>
#include <glm/gtc/quaternion.hpp>

#include "engine/translation_component.h"
#include "math/transform_math.h"

namespace ostrel::modelIO {

namespace {

// A key time as a fraction of the animation; none for a time that is no number, which would
// break the ordering of the key map.
std::optional<double> key_time(double ticks, double duration_ticks) {
  if (!std::isfinite(ticks)) {
    return std::nullopt;
  }
  if (duration_ticks <= 0.0) {
    return 0.0;
  }
  return ticks / duration_ticks;
}

glm::vec3 to_euler(const std::array<float, 4>& q) { return math::quat_to_euler(glm::quat(q[3], q[0], q[1], q[2])); }

glm::vec3 to_vec(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

// The value of `keys` at `progress`: `blend(prev, next, a, b)` of the last key at or before it
// and the first after it, with weights a of next and b of prev (a + b = 1). Before the first key
// and after the last, the nearest key holds.
template <class Map, class Blend>
std::optional<typename Map::mapped_type> sample(const Map& keys, double progress, Blend blend) {
  if (keys.empty()) {
    return std::nullopt;
  }
  auto next = keys.upper_bound(progress);
  if (next == keys.begin()) {
    return next->second;
  }
  auto prev = std::prev(next);
  if (next == keys.end()) {
    return prev->second;
  }
  const double f = (progress - prev->first) / (next->first - prev->first);
  return blend(prev->second, next->second, static_cast<float>(f), static_cast<float>(1.0 - f));
}

} // namespace

NodeActionTask::NodeActionTask(std::shared_ptr<engine::TranslationComponent> target, const aiNodeAnim& channel,
                               double duration_ticks)
    : target_(std::move(target)) {
  load_keys(channel, duration_ticks);
}

void NodeActionTask::load_keys(const aiNodeAnim& channel, double duration_ticks) {
  // A later key at the same time replaces the earlier one.
  for (unsigned i = 0; channel.mPositionKeys != nullptr && i < channel.mNumPositionKeys; ++i) {
    const aiVectorKey& key = channel.mPositionKeys[i];
    if (auto t = key_time(key.mTime, duration_ticks)) {
      positions_[*t] = {key.mValue.x, key.mValue.y, key.mValue.z};
    }
  }
  for (unsigned i = 0; channel.mRotationKeys != nullptr && i < channel.mNumRotationKeys; ++i) {
    const aiQuatKey& key = channel.mRotationKeys[i];
    if (auto t = key_time(key.mTime, duration_ticks)) {
      rotations_[*t] = {key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w};
    }
  }
  for (unsigned i = 0; channel.mScalingKeys != nullptr && i < channel.mNumScalingKeys; ++i) {
    const aiVectorKey& key = channel.mScalingKeys[i];
    if (auto t = key_time(key.mTime, duration_ticks)) {
      scales_[*t] = {key.mValue.x, key.mValue.y, key.mValue.z};
    }
  }
}

void NodeActionTask::reset() {
  if (auto key = positions_.find(0.0); key != positions_.end()) {
    target_->translate = to_vec(key->second);
  }
  if (auto key = rotations_.find(0.0); key != rotations_.end()) {
    target_->rotate = to_euler(key->second);
  }
  if (auto key = scales_.find(0.0); key != scales_.end()) {
    target_->scale = to_vec(key->second);
  }
}

void NodeActionTask::update(double progress) {
  if (auto position = bracket_keys(positions_, progress)) {
    target_->translate = to_vec(*position);
  }
  if (auto rotation = rotation_at(rotations_, progress)) {
    target_->rotate = to_euler(*rotation);
  }
  if (auto scale = bracket_keys(scales_, progress)) {
    target_->scale = to_vec(*scale);
  }
}

std::optional<std::array<float, 3>> NodeActionTask::bracket_keys(const Vec3Keys& keys, double progress) {
  return sample(keys, progress,
                [](const std::array<float, 3>& prev, const std::array<float, 3>& next, float a, float b) {
                  std::array<float, 3> value{};
                  for (std::size_t i = 0; i < 3; ++i) {
                    value[i] = a * next[i] + b * prev[i];
                  }
                  return value;
                });
}

std::optional<std::array<float, 4>> NodeActionTask::rotation_at(const QuatKeys& keys, double progress) {
  return sample(keys, progress, [](const std::array<float, 4>& p, std::array<float, 4> n, float a, float b) {
    // q and -q are the same rotation; blending towards the nearer one takes the shorter arc and
    // never passes through zero.
    if (p[0] * n[0] + p[1] * n[1] + p[2] * n[2] + p[3] * n[3] < 0.0f) {
      for (auto& c : n) {
        c = -c;
      }
    }
    std::array<float, 4> q{};
    for (std::size_t i = 0; i < 4; ++i) {
      q[i] = a * n[i] + b * p[i];
    }
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(length > 0.0f) || !std::isfinite(length)) {
      return p;
    }
    for (auto& c : q) {
      c /= length;
    }
    return q;
  });
}

} // namespace ostrel::modelIO
