#pragma once
// The timed tasks a workspace keeps: the Y turn of a translation component
// and the nine-curve animation.

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "app/workspace/components/template_serializer.h"
#include "engine/action_task.h"
#include "engine/animation_task.h"
#include "engine/key_frame_track.h"
#include "engine/translation_component.h"

namespace ostrel::kelvo {

// Turns a translation component about Y as it runs: progress times 3.14.
class TranslationTask : public engine::ActionTask {
public:
  // Without a component (a task saved after its object was deleted) it turns nothing.
  explicit TranslationTask(std::shared_ptr<engine::TranslationComponent> component = nullptr)
      : component_(std::move(component)) {}

  void start() override {}
  void reset() override {}
  void completed() override {}
  void update(double progress) override;

  const std::shared_ptr<engine::TranslationComponent>& component() const { return component_; }

private:
  std::shared_ptr<engine::TranslationComponent> component_;
};

// {"Translation": position of the turned component}, null when the component table lacks it.
class TranslationTaskLoader : public ITaskTemplateSerializer<TranslationTask> {
public:
  TranslationTaskLoader() : ITaskTemplateSerializer("Translation") {}
  nlohmann::json save(nlohmann::json& data, const std::shared_ptr<TranslationTask>& task) override;
  // A position holding another class of component is refused (std::invalid_argument,
  // logged); null data gives a task that turns nothing.
  std::shared_ptr<TranslationTask> load(const nlohmann::json& data) override;
};

// Per channel c of AnimationTask::track_names: c (the segments' points, four per
// segment, {"x", "y"}; null without segments) and c + "_lut" (samples per unit of progress).
class AnimationTaskLoader : public ITaskTemplateSerializer<engine::AnimationTask> {
public:
  AnimationTaskLoader() : ITaskTemplateSerializer("Animation") {}
  nlohmann::json save(nlohmann::json& data, const std::shared_ptr<engine::AnimationTask>& task) override;
  // Rebuilds every channel's table with bezier_table.
  std::shared_ptr<engine::AnimationTask> load(const nlohmann::json& data) override;
};

// Most samples one channel's table may have; a file asking for more is refused.
inline constexpr std::size_t max_table_samples = std::size_t{1} << 20;

// The sample table of `segments`: per segment, n = resolution * (P3.x - P0.x)
// in single precision and samples at t = k / n for k = 0, 1, ... while k < n
// (the end point is not sampled); weights in double, rounded to single, and
// summed in single. std::invalid_argument past max_table_samples.
std::vector<glm::vec2> bezier_table(const std::vector<engine::KeyFrameTrack::Segment>& segments,
                                    std::uint64_t resolution);

} // namespace ostrel::kelvo
