/*
 * Drives actions, sequences and animation tasks through hand-made time steps and checks which
 * callbacks come, in what order and with what progress. An action must be playing before `advance`
 * moves it; it then adds the step to its elapsed time and starts, updates or completes the tasks
 * on its timeline. Key frame tracks turn that progress into values, which an animation task writes
 * to its target's components. The last test puts a clock and a scene on top, where the system
 * supplies the steps itself. Times are in milliseconds, and progress is time divided by the task's
 * duration.
 */
#include <gtest/gtest.h>

#include "engine/action_component.h"
#include "engine/action_seq_component.h"
#include "engine/action_system.h"
#include "engine/animation_task.h"
#include "engine/scene.h"
#include "engine/translation_component.h"
#include "tests/engine/test_support.h"

namespace ostrel::engine {
namespace {

// Writes down every call it gets.
struct RecordingTask : ActionTask {
  void start() override { calls.push_back("start"); }
  void reset() override { calls.push_back("reset"); }
  void completed() override { calls.push_back("completed"); }
  void update(double progress) override {
    calls.push_back("update");
    progress_seen.push_back(progress);
  }
  std::vector<std::string> calls;
  // Filled by `update` alone, so its positions do not line up with those in `calls`.
  std::vector<double> progress_seen;
};

// The action is already playing when it is returned, so the tests add their tasks after `play`.
std::shared_ptr<ActionComponent> playing_action(double duration) {
  auto action = std::make_shared<ActionComponent>();
  action->set_duration(duration);
  action->play();
  return action;
}

TEST(ActionComponent, TaskWindowInFifteenMillisecondSteps) {
  auto action = playing_action(200);
  auto task = std::make_shared<RecordingTask>();
  action->add_task(task, 0, 100);

  // The first step begins nothing, although the task starts at 0. The second begins it and updates
  // it in the same call, with the time after the step: 30 / 100 = 0.3.
  action->advance(15);
  EXPECT_TRUE(task->calls.empty());
  action->advance(15);
  ASSERT_EQ(task->calls.size(), 2u);
  EXPECT_EQ(task->calls[0], "start");
  EXPECT_DOUBLE_EQ(task->progress_seen.front(), 0.3);
  for (int i = 0; i < 5; ++i) {
    action->advance(15);
  }
  // Seven steps make 105, so progress runs past 1 to 1.05. The task was still inside its window at
  // 90, before this step, and is completed only by the next one.
  EXPECT_DOUBLE_EQ(task->progress_seen.back(), 1.05);
  EXPECT_EQ(task->calls.back(), "update");
  action->advance(15);
  EXPECT_EQ(task->calls.back(), "completed");
  EXPECT_TRUE(action->timeline().active.empty());
  // The completed task leaves the active list but stays in the pending one. The action itself goes
  // on, since 120 is below its duration of 200.
  EXPECT_EQ(action->timeline().pending.size(), 1u);
  EXPECT_EQ(action->get_state(), ActionComponent::playing);
}

TEST(ActionComponent, FinishingGivesActiveTasksALastUpdateAndCompletion) {
  auto action = playing_action(100);
  auto task = std::make_shared<RecordingTask>();
  action->add_task(task, 0, 100);
  for (int i = 0; i < 6; ++i) {
    action->advance(15);
  }
  ASSERT_FALSE(action->timeline().active.empty());
  action->advance(15); // elapsed 105 > 100
  EXPECT_EQ(action->get_state(), ActionComponent::finished);
  ASSERT_GE(task->calls.size(), 2u);
  EXPECT_EQ(task->calls[task->calls.size() - 2], "update");
  // When the action itself ends, the last progress is exactly 1.0 and not 105 / 100 = 1.05, so an
  // animation lands on its final value.
  EXPECT_DOUBLE_EQ(task->progress_seen.back(), 1.0);
  EXPECT_EQ(task->calls.back(), "completed");
  EXPECT_TRUE(action->timeline().active.empty());
}

TEST(ActionComponent, SpeedDurationZeroAndEqualStarts) {
  auto fast = playing_action(1000);
  fast->set_play_speed(2);
  // At speed 2 a step of 15 counts as 30, for the action and its timeline alike.
  fast->advance(15);
  EXPECT_DOUBLE_EQ(fast->get_elapsed(), 30);
  EXPECT_DOUBLE_EQ(fast->timeline().time, 30);

  auto empty = playing_action(0);
  auto untouched = std::make_shared<RecordingTask>();
  empty->add_task(untouched, 0, 10);
  // With a duration of 0 the first step already finishes the action. Its task was never started,
  // so it gets no closing update or completion either.
  empty->advance(1);
  EXPECT_EQ(empty->get_state(), ActionComponent::finished);
  EXPECT_TRUE(untouched->calls.empty());

  auto action = playing_action(1000);
  std::vector<std::string> order;
  // Writes its label to a list shared by several tasks, since separate `calls` lists could not
  // show the order between them.
  struct Named : RecordingTask {
    Named(std::vector<std::string>& o, std::string n) : out(o), label(std::move(n)) {}
    void start() override { out.push_back(label); }
    std::vector<std::string>& out;
    std::string label;
  };
  action->add_task(std::make_shared<Named>(order, "first"), 10, 50);
  action->add_task(std::make_shared<Named>(order, "second"), 10, 50);
  // Added last but due first, so tasks are ordered by start time. The two that share start 10 keep
  // the order in which they were added.
  action->add_task(std::make_shared<Named>(order, "early"), 5, 50);
  action->advance(20);
  action->advance(20);
  EXPECT_EQ(order, (std::vector<std::string>{"early", "first", "second"}));
}

TEST(ActionComponent, EndGrowsOnlyPastIt) {
  ActionComponent action;
  action.add_task(std::make_shared<RecordingTask>(), 0, 100);
  action.add_task(std::make_shared<RecordingTask>(), 50, 30);
  // The end is the largest start plus duration: 0 + 100 = 100, which 50 + 30 = 80 does not move
  // and 90 + 30 = 120 does. The action's own duration stays 0, so it has to be set separately.
  EXPECT_DOUBLE_EQ(action.timeline().end, 100);
  action.add_task(std::make_shared<RecordingTask>(), 90, 30);
  EXPECT_DOUBLE_EQ(action.timeline().end, 120);
  EXPECT_DOUBLE_EQ(action.get_duration(), 0);
}

TEST(ActionComponent, PlayRewindsOnlyAFinishedActionAndResetTellsTasks) {
  auto action = playing_action(40);
  auto task = std::make_shared<RecordingTask>();
  action->add_task(task, 0, 100);
  action->advance(15);
  action->advance(15);
  action->play(); // playing: state only
  EXPECT_DOUBLE_EQ(action->get_elapsed(), 30);
  // The elapsed time goes from 30 to 45, past the duration of 40, and the action finishes.
  action->advance(15);
  action->advance(15);
  ASSERT_EQ(action->get_state(), ActionComponent::finished);
  const auto calls_before = task->calls.size();
  action->play();
  EXPECT_EQ(action->get_state(), ActionComponent::playing);
  EXPECT_DOUBLE_EQ(action->get_elapsed(), 0);
  // Rewinding by `play` is silent towards the tasks. `reset` does call them, even though this task
  // is no longer active.
  EXPECT_EQ(task->calls.size(), calls_before);
  action->reset();
  EXPECT_EQ(action->get_state(), ActionComponent::stopped);
  EXPECT_EQ(task->calls.back(), "reset");
}

TEST(ActionSeqComponent, StartsActionsAndFinishesAfterItsEnd) {
  ActionSeqComponent sequence;
  EXPECT_EQ(sequence.get_name(), "Default Action Seq");
  auto action = std::make_shared<ActionComponent>();
  sequence.add_action(action, 10, 20);
  sequence.set_state(ActionComponent::playing);
  sequence.advance(15); // time 0 -> 15
  EXPECT_EQ(action->get_state(), ActionComponent::stopped);
  sequence.advance(16); // looks at 15: started; elapsed 31 > 30
  // This action has a duration of 0, so any real step would have finished it. That it still reads
  // playing shows that the sequence sets it playing but does not advance it, nor stop it at its
  // own end.
  EXPECT_EQ(action->get_state(), ActionComponent::playing);
  EXPECT_EQ(sequence.get_state(), ActionComponent::finished);
}

TEST(KeyFrameTrack, SamplesTheTable) {
  KeyFrameTrack track;
  track.segments.push_back({glm::vec2(0, 0), glm::vec2(0, 0), glm::vec2(0.5f, 10), glm::vec2(0.5f, 10)});
  track.lut = {{0, 0}, {0.5f, 10}};
  // 0.25 lies halfway between the entries at 0 and 0.5, so the value is halfway between 0 and 10.
  // Positions outside the table take the nearest end entry, and a track without a table gives no
  // value.
  EXPECT_FLOAT_EQ(*track.sample(0.25f), 5.0f);
  EXPECT_FLOAT_EQ(*track.sample(-1.0f), 0.0f);
  EXPECT_FLOAT_EQ(*track.sample(0.75f), 10.0f);
  EXPECT_FALSE(KeyFrameTrack{}.sample(0.5f));
}

TEST(KeyFrameTrack, TableReachesTheLastKey) {
  KeyFrameTrack track;
  track.lut_size = 4;
  track.segments.push_back({glm::vec2(0, 0), glm::vec2(0.25f, 0), glm::vec2(0.75f, 8), glm::vec2(1, 8)});
  track.build_lut();
  // A size of 4 gives 5 entries because both ends are included. Without the extra one, sampling at
  // 1.0 would stop short of the last key's value.
  ASSERT_EQ(track.lut.size(), 5u);
  EXPECT_EQ(track.lut.front(), glm::vec2(0, 0));
  EXPECT_EQ(track.lut.back(), glm::vec2(1, 8));
  EXPECT_FLOAT_EQ(*track.sample(1.0f), 8.0f);
}

TEST(AnimationTask, DrivesTheTargetAndLogsOnceWithoutOne) {
  Scene scene({});
  auto object = scene.create_obj();
  auto transform = std::make_shared<TranslationComponent>();
  object->add_component(transform);
  auto task = std::make_shared<AnimationTask>();
  task->set_name("walk");
  task->tracks[0].segments.push_back({glm::vec2(0, 0), glm::vec2(0, 0), glm::vec2(1, 4), glm::vec2(1, 4)});
  task->tracks[0].lut = {{0, 0}, {1, 4}};

  {
    // A start and two updates without a target leave a single line, so a missing target does not
    // fill the log with every frame.
    test::LogCapture log;
    task->start();
    task->update(0.5);
    task->update(1.0);
    EXPECT_EQ(log.count("Animation Task walk has no target"), 1);
  }
  EXPECT_EQ(transform->translate.x, 0.0f);

  task->set_target_getter([object]() { return &object->component_service(); });
  task->start();
  task->update(0.5);
  // The first track drives the x translation: half of the way from 0 to 4 is 2.
  EXPECT_FLOAT_EQ(transform->translate.x, 2.0f);
  EXPECT_EQ(transform->scale, glm::vec3(1.0f)); // tracks without segments write nothing

  auto action = playing_action(100);
  action->add_task(task, 0, 100);
  // The seventh step reaches 105 and finishes the action with a last progress of 1.0, hence
  // exactly 4. The two steps after it change nothing.
  for (int i = 0; i < 9; ++i) {
    action->advance(15);
  }
  EXPECT_EQ(action->get_state(), ActionComponent::finished);
  EXPECT_FLOAT_EQ(transform->translate.x, 4.0f);
}

TEST(ActionSystem, AdvancesByClockTimeAfterAFirstEmptyStep) {
  test::ManualClock clock;
  Scene scene({});
  auto object = scene.create_obj();
  scene.add_obj(object, nullptr);
  auto action = std::make_shared<ActionComponent>();
  action->set_duration(1000);
  action->play();
  object->add_component(action);

  ActionSystem system(scene);
  system.init();
  // These 40 ms are not given to the action. The first update only sets the point from which later
  // steps are measured.
  clock.advance_ms(40);
  system.update();
  EXPECT_DOUBLE_EQ(action->get_elapsed(), 0);
  clock.advance_ms(15);
  system.update();
  EXPECT_DOUBLE_EQ(action->get_elapsed(), 15);

  auto late = std::make_shared<ActionComponent>();
  late->set_duration(1000);
  late->play();
  auto other = scene.create_obj();
  other->add_component(late);
  scene.add_obj(other, nullptr);
  clock.advance_ms(10);
  system.update();
  // The system does not see an object added after `init` until `refresh`. The 10 ms that passed
  // before then are not made up later, so `late` ends at 10 and not 20.
  EXPECT_DOUBLE_EQ(late->get_elapsed(), 0);
  system.refresh();
  clock.advance_ms(10);
  system.update();
  EXPECT_DOUBLE_EQ(late->get_elapsed(), 10);
}

} // namespace
} // namespace ostrel::engine
