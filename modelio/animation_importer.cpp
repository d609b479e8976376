/*
 * Connects the animations of an imported scene to the engine objects built from its nodes.
 * Construction resolves each node channel to its object through the node tree and gives that
 * object an action component. A later create_tasks call for one animation index walks the same
 * channels again and adds a timed task for each. The scene's animation data must therefore still
 * be alive at that point.
 */
#include "modelio/animation_importer.h"

#include <cmath>
#include <stdexcept>

#include <assimp/scene.h>

#include "base/text.h"
#include "engine/action_component.h"
#include "engine/game_object.h"
#include "engine/translation_component.h"
#include "modelio/logger.h"
#include "modelio/node_action_task.h"
#include "modelio/node_tree.h"

namespace ostrel::modelIO {

namespace {

// Zero, negative, NaN and infinite rates fall back to the default, which keeps the division in
// length_ms valid.
double ticks_per_second(const aiAnimation& animation) {
  const double tps = animation.mTicksPerSecond;
  return std::isfinite(tps) && tps > 0.0 ? tps : AnimationImporter::default_ticks_per_second;
}

double duration_ticks(const aiAnimation& animation) {
  const double duration = animation.mDuration;
  return std::isfinite(duration) && duration > 0.0 ? duration : 0.0;
}

} // namespace

AnimationImporter::AnimationImporter(const aiScene& scene, const NodeTree& tree) : scene_(scene), tree_(tree) {
  if (scene_.mAnimations != nullptr && scene_.mNumAnimations > 0) {
    get_logger()->debug("Scene has Animations");
    register_animations();
  }
}

void AnimationImporter::register_animations() {
  auto log = get_logger();
  // Sized for all animations up front, so one without node channels keeps an empty list and
  // create_tasks adds nothing for it.
  channel_objects_.resize(scene_.mNumAnimations);
  for (unsigned a = 0; a < scene_.mNumAnimations; ++a) {
    const aiAnimation& animation = *scene_.mAnimations[a];
    const char* name = animation.mName.C_Str();
    if (animation.mChannels != nullptr && animation.mNumChannels > 0) {
      log->debug("Animation {} has node_channel", name);
      register_channels(a, animation);
    }
    // Mesh and morph channels are only logged; no tasks come from them.
    if (animation.mNumMeshChannels > 0) {
      log->debug("Animation {} has mesh_channel", name);
    }
    if (animation.mNumMorphMeshChannels > 0) {
      log->debug("Animation {} has mesh_morph_channel", name);
    }
  }
}

void AnimationImporter::register_channels(unsigned index, const aiAnimation& animation) {
  auto& objects = channel_objects_[index];
  for (unsigned c = 0; c < animation.mNumChannels; ++c) {
    const char* node = animation.mChannels[c]->mNodeName.C_Str();
    auto object = tree_.find_object(node);
    if (!object) {
      // One unresolved channel name aborts the whole import, as this runs inside the constructor.
      throw std::out_of_range(fmt::format("Animation channel {} names no node", node));
    }
    object->add_component(std::make_shared<engine::ActionComponent>());
    // Exactly one entry is stored per channel, even when objects repeat, so position i here
    // matches mChannels[i] in create_tasks.
    objects.push_back(std::move(object));
  }
}

// For example, 48 ticks at 24 ticks per second give 48 / 24 * 1000 = 2000 ms; an unusable duration
// gives 0.
double AnimationImporter::length_ms(const aiAnimation& animation) {
  return duration_ticks(animation) / ticks_per_second(animation) * 1000.0;
}

void AnimationImporter::create_tasks(unsigned index) {
  // Also covers a scene without animations, where the list was never filled.
  if (index >= channel_objects_.size()) {
    return;
  }
  const aiAnimation& animation = *scene_.mAnimations[index];
  const auto& objects = channel_objects_[index];
  auto log = get_logger();
  for (std::size_t i = 0; i < objects.size() && i < animation.mNumChannels; ++i) {
    // Every task of an object goes to its first action component.
    auto action = objects[i]->get_component<engine::ActionComponent>();
    auto transform = objects[i]->get_component<engine::TranslationComponent>();
    const double length = length_ms(animation);
    // Logs the raw value, which can differ from the cleaned one behind `length`.
    log->debug("Duration in ticks : {}", animation.mDuration);
    log->debug("Ticks_Per_Second : {}", ticks_per_second(animation));
    log->debug("Duration : {}ms", length);
    action->set_duration(length);
    // The task takes its duration in ticks, the unit of the channel's key times, while the action
    // is given milliseconds.
    auto task = std::make_shared<NodeActionTask>(transform, *animation.mChannels[i], duration_ticks(animation));
    task->set_name(utils::utf8_or_latin1(animation.mName.C_Str()));
    action->add_task(task, 0.0, length);
    action->set_play_speed(1.0);
  }
}

} // namespace ostrel::modelIO
