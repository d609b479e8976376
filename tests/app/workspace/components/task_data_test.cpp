// The task serializers through the task store: translation tasks bound by
// component position, animation curves and their sample tables.

#include <gtest/gtest.h>

#include "app/workspace/components/task_serializers.h"
#include "components_fixture.h"
#include "engine/camera_component.h"
#include "log_sink.h"

namespace {

using namespace components_test;
using nlohmann::json;

using Segment = engine::KeyFrameTrack::Segment;

// Pins the sampler to exact float values rather than tolerances, since the expected constants
// differ from nearby results only in the last bits. Any change in the precision of the weights or
// in the way samples are spaced shows up here.
TEST(BezierTable, SamplesInSinglePrecisionWithDoubleWeightsAndNoEndPoint) {
  const Segment arch{glm::vec2{0, 0}, glm::vec2{0.25f, 1}, glm::vec2{0.75f, 1}, glm::vec2{1, 0}};
  const std::vector<glm::vec2> table = bezier_table({arch}, 100);
  ASSERT_EQ(table.size(), 100u);
  EXPECT_EQ(table[0], arch[0]);
  // Halfway along, the four weights are 1/8, 3/8, 3/8 and 1/8, so x = 3/8 * 0.25 + 3/8 * 0.75 +
  // 1/8 = 0.5 and y = 3/8 + 3/8 = 0.75.
  EXPECT_EQ(table[50], glm::vec2(0.5f, 0.75f));
  // Weights rounded from double: single-precision weights give 0x1.420c4ap-5 and 0x1.23d70cp-3 here.
  EXPECT_EQ(table[5], glm::vec2(0x1.420c48p-5f, 0x1.23d70ap-3f));
  EXPECT_LT(table.back().x, 1.0f);

  // n = 10 * (0.4f - 0.1f) is 3 in single precision (3.0000001 in double): three samples.
  const Segment short_one{glm::vec2{0.1f, 0}, glm::vec2{0.2f, 0}, glm::vec2{0.3f, 0}, glm::vec2{0.4f, 0}};
  EXPECT_EQ(bezier_table({short_one}, 10).size(), 3u);
  // Segments that do not move forward add nothing; the others follow on.
  const Segment backwards{glm::vec2{1, 0}, glm::vec2{0.5f, 0}, glm::vec2{0.5f, 0}, glm::vec2{1, 0}};
  // The first segment starts and ends at x = 1, so its span is zero and it gives no samples,
  // although its inner points lie elsewhere.
  EXPECT_EQ(bezier_table({backwards, short_one}, 10).size(), 3u);
  EXPECT_TRUE(bezier_table({}, 100).empty());
  // A table no presentation needs is refused before it is built.
  EXPECT_THROW(bezier_table({arch}, std::uint64_t{1} << 40), std::invalid_argument);
}

class TaskData : public ComponentsGpu {
protected:
  // The base must run first, because the loaders are given an address inside the stores it sets
  // up. They are usable only while those stores live.
  void SetUp() override {
    ComponentsGpu::SetUp();
    translation.comp_store = &stores->components;
    animation.comp_store = &stores->components;
  }
  TranslationTaskLoader translation;
  AnimationTaskLoader animation;
};

// Four points spaced a third apart cover x from 0 to exactly 1. At 100 samples per unit of x, such
// a segment therefore fills a table of exactly 100 entries.
json points(std::size_t count) {
  json out = json::array();
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({{"x", static_cast<float>(i) / 3.0f}, {"y", 1.5f}});
  }
  return out;
}

// A document the loader accepts, with no curve in any channel. The failure cases below each spoil
// one key of it, so the error they get can come from that key alone.
json animation_data() {
  json data;
  for (const char* channel : engine::AnimationTask::track_names) {
    data[channel] = nullptr;
    data[std::string(channel) + "_lut"] = 100;
  }
  return data;
}

TEST_F(TaskData, AnimationChannelsReadWholeSegmentsOnly) {
  json data = animation_data();
  // If neighbouring segments shared an end point, seven points would make two segments. Getting
  // one shows that points are taken in separate groups of four.
  data["t_x"] = points(7); // one segment; the last three points are ignored
  data["r_y"] = points(4);
  data["r_y_lut"] = 30;
  TaskStorePack read = animation.deserialize(data);
  auto task = std::dynamic_pointer_cast<engine::AnimationTask>(read.task);
  ASSERT_TRUE(task);
  EXPECT_EQ(read.type, std::type_index(typeid(engine::AnimationTask)));
  ASSERT_EQ(task->tracks[0].segments.size(), 1u);
  EXPECT_EQ(task->tracks[0].segments[0][3], glm::vec2(1.0f, 1.5f));
  // The curve spans x from 0 to 1, so the table size equals the sample count asked for: 100 here
  // and 30 for r_y.
  EXPECT_EQ(task->tracks[0].lut.size(), 100u);
  EXPECT_EQ(task->tracks[4].lut_size, 30u);
  EXPECT_EQ(task->tracks[4].lut.size(), 30u);
  EXPECT_TRUE(task->tracks[8].segments.empty());
  EXPECT_TRUE(task->tracks[8].lut.empty());

  // Written channel by channel in key order, empty channels as null.
  json written;
  animation.serialize(written, task);
  EXPECT_EQ(written.begin().key(), "r_x");
  EXPECT_TRUE(written["r_x"].is_null());
  // Reading seven points and writing them back yields four: the incomplete group is dropped for
  // good, not carried along.
  EXPECT_EQ(written["t_x"], points(4));
  EXPECT_EQ(written["r_y_lut"], 30);

  // Pairs a document with a fragment of the message it must cause. The -1 case leaves t_y itself
  // null, so a sample count is checked even for an empty channel, while 1e15 passes as a number
  // and is refused for the size of the table it would need.
  const std::vector<std::pair<std::string, const char*>> failures = {
      {[] {
         json d = animation_data();
         d.erase("s_z");
         return d.dump();
       }(),
       "key 's_z' not found"},
      {[] {
         json d = animation_data();
         d["t_y_lut"] = -1;
         return d.dump();
       }(),
       "\"t_y_lut\" must be a number"},
      {[] {
         json d = animation_data();
         d["t_y"] = json::array({{{"x", 0}}, {{"x", 0}}, {{"x", 0}}, {{"x", 0}}});
         return d.dump();
       }(),
       "key 'y' not found"},
      {[] {
         json d = animation_data();
         d["t_y"] = points(4);
         d["t_y_lut"] = 1e15;
         return d.dump();
       }(),
       "table samples"},
      {"[]", "cannot use at() with array"},
  };
  for (const auto& [text, error] : failures) {
    try {
      animation.deserialize(json::parse(text));
      ADD_FAILURE() << text;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << text << ": " << e.what();
    }
  }
}

TEST_F(TaskData, TranslationTaskIsBoundOnlyToATranslationComponent) {
  workspace_test::ProcessLog log;
  auto transform = std::make_shared<engine::TranslationComponent>();
  auto camera = std::make_shared<engine::CameraComponent>(2, 2);
  // The order of these calls fixes the positions used in the JSON below: the transform is 0 and
  // the camera is 1.
  stores->components.add({typeid(engine::TranslationComponent), transform});
  stores->components.add({typeid(engine::CameraComponent), camera});

  auto task = std::make_shared<TranslationTask>(transform);
  json data;
  EXPECT_EQ(translation.serialize(data, task).dump(), R"({"Translation":0})");
  auto read =
      std::dynamic_pointer_cast<TranslationTask>(translation.deserialize(json::parse(R"({"Translation":0})")).task);
  ASSERT_TRUE(read);
  // Compares pointers: the task that was read must drive the very component in the store, not an
  // equal copy, or the update below would leave transform unchanged.
  EXPECT_EQ(read->component(), transform);
  read->update(0.5);
  EXPECT_FLOAT_EQ(transform->rotate.y, 1.57f);

  // Position 1 holds a camera: the task is refused and the reason logged.
  try {
    translation.deserialize(json::parse(R"({"Translation":1})"));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Translation task refers to component 1, which is not a translation component");
  }
  EXPECT_TRUE(log.contains("error Translation task refers to component 1"));
  // The store holds two components, so position 2 is past its end. That is reported with a
  // different exception type from an existing component of the wrong kind.
  EXPECT_THROW(translation.deserialize(json::parse(R"({"Translation":2})")), std::out_of_range);

  // A task whose component was not saved writes null, which reads as a task that turns nothing.
  auto orphan = std::make_shared<TranslationTask>(std::make_shared<engine::TranslationComponent>());
  json orphan_data;
  EXPECT_TRUE(translation.serialize(orphan_data, orphan).is_null());
  auto unbound = std::dynamic_pointer_cast<TranslationTask>(translation.deserialize(nullptr).task);
  ASSERT_TRUE(unbound);
  EXPECT_EQ(unbound->component(), nullptr);
  // Must return quietly although there is no component to turn.
  unbound->update(1.0);
}

TEST_F(TaskData, TaskTableRejectsAMisboundTranslationTaskAsAWhole) {
  workspace_test::ProcessLog log;
  auto camera = std::make_shared<engine::CameraComponent>(2, 2);
  auto action = std::make_shared<engine::ActionComponent>();
  stores->components.add({typeid(engine::CameraComponent), camera});
  stores->components.add({typeid(engine::ActionComponent), action});
  // The reference to Action 1 is good on its own, but Translation 0 names the camera. The task
  // must be refused before it is attached to the action, which the empty task list below confirms.
  const json doc = json::parse(
      R"({"Tasks":[{"Refs":[{"Action":1,"Duration":1,"Start":0}],"data":{"Translation":0},"key":"Translation","name":"t"}]})");
  EXPECT_THROW(stores->tasks->deserialize(doc), std::invalid_argument);
  EXPECT_TRUE(action->get_tasks().empty());
}

} // namespace
