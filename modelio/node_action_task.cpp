#include "modelio/node_action_task.h"

#include <algorithm>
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

// Keys in time order with one per time, a later key at the same time replacing the earlier one.
// Files list their keys in order, so the keys are appended as they come and sorted only if not.
template <class Key, class Value>
std::vector<std::pair<double, Value>> load(const Key* keys, unsigned count, double duration_ticks,
                                           Value (*value)(const Key&)) {
  std::vector<std::pair<double, Value>> out;
  out.reserve(keys != nullptr ? count : 0);
  bool ordered = true;
  for (unsigned i = 0; keys != nullptr && i < count; ++i) {
    if (auto t = key_time(keys[i].mTime, duration_ticks)) {
      ordered = ordered && (out.empty() || out.back().first <= *t);
      out.emplace_back(*t, value(keys[i]));
    }
  }
  if (!ordered) {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // Of keys at one time, the last one read stays.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (kept > 0 && out[kept - 1].first == out[i].first) {
      out[kept - 1].second = out[i].second;
    } else {
      out[kept++] = out[i];
    }
  }
  out.resize(kept);
  return out;
}

std::array<float, 3> vec3_of(const aiVectorKey& key) { return {key.mValue.x, key.mValue.y, key.mValue.z}; }
std::array<float, 4> quat_of(const aiQuatKey& key) { return {key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w}; }

// The key at exactly time 0.
template <class Keys> const typename Keys::value_type* at_start(const Keys& keys) {
  const auto key =
      std::lower_bound(keys.begin(), keys.end(), 0.0, [](const auto& k, double at) { return k.first < at; });
  return key != keys.end() && key->first == 0.0 ? &*key : nullptr;
}

// The value of `keys` at `progress`: `blend(prev, next, a, b)` of the last key at or before it
// and the first after it, with weights a of next and b of prev (a + b = 1). Before the first key
// and after the last, the nearest key holds.
template <class Keys, class Blend>
std::optional<typename Keys::value_type::second_type> sample(const Keys& keys, double progress, Blend blend) {
  if (keys.empty()) {
    return std::nullopt;
  }
  auto next =
      std::upper_bound(keys.begin(), keys.end(), progress, [](double at, const auto& key) { return at < key.first; });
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
  positions_ = load(channel.mPositionKeys, channel.mNumPositionKeys, duration_ticks, &vec3_of);
  rotations_ = load(channel.mRotationKeys, channel.mNumRotationKeys, duration_ticks, &quat_of);
  scales_ = load(channel.mScalingKeys, channel.mNumScalingKeys, duration_ticks, &vec3_of);
}

void NodeActionTask::reset() {
  if (const auto* key = at_start(positions_)) {
    target_->translate = to_vec(key->second);
  }
  if (const auto* key = at_start(rotations_)) {
    target_->rotate = to_euler(key->second);
  }
  if (const auto* key = at_start(scales_)) {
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
