/*
 * Drives and stores the translation task, and stores animation tasks. A translation task is saved
 * as the component-store position of the component it turns, so that component must be restored
 * first. An animation is saved as curve points and a resolution per channel, and its sample tables
 * are rebuilt on load.
 */
#include "app/workspace/components/task_serializers.h"

#include <string>

#include "base/json_read.h"
#include "base/logger.h"

namespace ostrel::kelvo {

void TranslationTask::update(double progress) {
  if (component_) {
    component_->rotate.y = static_cast<float>(progress * 3.14);
  }
}

nlohmann::json TranslationTaskLoader::save(nlohmann::json& data, const std::shared_ptr<TranslationTask>& task) {
  if (task->component()) {
    if (const std::optional<std::uint32_t> at =
            comp_store->index_of({typeid(engine::TranslationComponent), task->component()})) {
      data["Translation"] = *at;
    }
  }
  return data;
}

std::shared_ptr<TranslationTask> TranslationTaskLoader::load(const nlohmann::json& data) {
  // What the writer leaves when the turned component was not saved.
  if (data.is_null()) {
    return std::make_shared<TranslationTask>();
  }
  const auto at = utils::json_integer_at<std::uint32_t>(data, "Translation");
  auto component = std::dynamic_pointer_cast<engine::TranslationComponent>(comp_store->get(at).component);
  if (!component) {
    const std::string message =
        "Translation task refers to component " + std::to_string(at) + ", which is not a translation component";
    utils::get_logger()->error(message);
    throw std::invalid_argument(message);
  }
  return std::make_shared<TranslationTask>(std::move(component));
}

nlohmann::json AnimationTaskLoader::save(nlohmann::json& data, const std::shared_ptr<engine::AnimationTask>& task) {
  for (std::size_t c = 0; c < engine::AnimationTask::track_names.size(); ++c) {
    const std::string channel = engine::AnimationTask::track_names[c];
    const engine::KeyFrameTrack& track = task->tracks[c];
    // Indexing creates the key as null and the first push_back makes it an array, so a channel
    // without segments is written as null. Points already in data would be extended, not replaced.
    nlohmann::json& points = data[channel];
    for (const engine::KeyFrameTrack::Segment& segment : track.segments) {
      for (const glm::vec2& point : segment) {
        points.push_back({{"x", point.x}, {"y", point.y}});
      }
    }
    data[channel + "_lut"] = track.lut_size;
  }
  return data;
}

std::shared_ptr<engine::AnimationTask> AnimationTaskLoader::load(const nlohmann::json& data) {
  auto task = std::make_shared<engine::AnimationTask>();
  for (std::size_t c = 0; c < engine::AnimationTask::track_names.size(); ++c) {
    const std::string channel = engine::AnimationTask::track_names[c];
    engine::KeyFrameTrack& track = task->tracks[c];
    const nlohmann::json& points = data.at(channel);
    if (points.is_array()) {
      // Whole groups of four only; a short trailing group is ignored.
      for (std::size_t i = 0; i + 3 < points.size(); i += 4) {
        // With nine points, i takes 0 and 4, giving segments from points 0-3 and 4-7.
        engine::KeyFrameTrack::Segment segment;
        for (std::size_t p = 0; p < 4; ++p) {
          const nlohmann::json& point = points[i + p];
          segment[p] = {point.at("x").get<float>(), point.at("y").get<float>()};
        }
        track.segments.push_back(segment);
      }
    }
    const std::string lut_key = channel + "_lut";
    track.lut_size = utils::json_integer_at<std::uint64_t>(data, lut_key.c_str());
    track.lut = bezier_table(track.segments, track.lut_size);
  }
  return task;
}

std::vector<glm::vec2> bezier_table(const std::vector<engine::KeyFrameTrack::Segment>& segments,
                                    std::uint64_t resolution) {
  std::vector<glm::vec2> table;
  for (const engine::KeyFrameTrack::Segment& p : segments) {
    const float n = static_cast<float>(resolution) * (p[3].x - p[0].x);
    // Written as a negation so that NaN is skipped along with zero-width and backward segments.
    if (!(n > 0.0f)) {
      continue;
    }
    // Checked before sampling, so an infinite or huge n cannot start the loop. The loop adds at
    // most n rounded up, which keeps the table within the limit and the subtraction from wrapping.
    if (static_cast<double>(n) > static_cast<double>(max_table_samples - table.size())) {
      throw std::invalid_argument("An animation channel needs more than " + std::to_string(max_table_samples) +
                                  " table samples");
    }
    // Resolution 100 over x from 0.25 to 0.75 gives n = 50 and t from 0 to 0.98. The end point is
    // left out, so a following segment that starts there does not duplicate it.
    for (std::uint64_t k = 0; static_cast<float>(k) < n; ++k) {
      const float t = static_cast<float>(k) / n;
      const float u = 1.0f - t;
      const double du = u;
      const double dt = t;
      // Cubic Bezier weights, which sum to 1 apart from rounding: t = 0.5 gives 0.125, 0.375,
      // 0.375, 0.125, and t = 0 yields p[0] exactly.
      const auto w0 = static_cast<float>(du * du * du);
      const auto w1 = static_cast<float>(3.0 * du * du * dt);
      const auto w2 = static_cast<float>(3.0 * du * dt * dt);
      const auto w3 = static_cast<float>(dt * dt * dt);
      table.push_back(w0 * p[0] + w1 * p[1] + w2 * p[2] + w3 * p[3]);
    }
  }
  return table;
}

} // namespace ostrel::kelvo
