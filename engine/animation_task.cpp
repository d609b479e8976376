/*
 * Plays key-frame tracks into the translation component of the task's target. start and reset look
 * that component up and write the pose at 0, and update then writes the pose at its progress
 * through the same binding. Until a lookup has succeeded, updates change nothing.
 */
#include "engine/animation_task.h"

#include "engine/component_service.h"
#include "engine/logger.h"
#include "engine/translation_component.h"

namespace ostrel::engine {

void AnimationTask::bind_target() {
  auto* service = get_target();
  auto component = service != nullptr ? service->get<TranslationComponent>() : nullptr;
  if (!component && !reported_missing_target_) {
    reported_missing_target_ = true;
    get_logger()->warn("Animation Task {} has no target", name());
  }
  // Both are replaced even after a failed lookup, so a rebind never leaves the previous component
  // in use.
  target_ = component;
  target_raw_ = component.get();
}

void AnimationTask::apply(float x) {
  if (target_raw_ == nullptr || target_.expired()) {
    return;
  }
  TranslationComponent* component = target_raw_;
  // Must keep the order of track_names, because tracks[i] writes to fields[i].
  std::array<float*, 9> fields{&component->translate.x, &component->translate.y, &component->translate.z,
                               &component->rotate.x,    &component->rotate.y,    &component->rotate.z,
                               &component->scale.x,     &component->scale.y,     &component->scale.z};
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].sample_into(x, *fields[i]);
  }
}

void AnimationTask::start() {
  bind_target();
  apply(0.0f);
  get_logger()->debug("Animation Task {} starting", name());
}

void AnimationTask::reset() {
  bind_target();
  apply(0.0f);
  get_logger()->debug("Animation Task {} reset", name());
}

void AnimationTask::completed() { get_logger()->debug("Animation Task {} Completed", name()); }

void AnimationTask::update(double progress) { apply(static_cast<float>(progress)); }

} // namespace ostrel::engine
