// Node animation tasks: key maps, blending and holding, and the stage's lengths.

#include <gtest/gtest.h>

#include <numbers>

#include <assimp/scene.h>

#include "engine/action_component.h"
#include "engine/scene.h"
#include "engine/translation_component.h"
#include "math/transform_math.h"
#include "model_fixtures.h"
#include "modelio/animation_importer.h"
#include "modelio/node_action_task.h"
#include "modelio/node_tree.h"

namespace modelio_test {
namespace {

using namespace ostrel;
using modelIO::NodeActionTask;

constexpr float pi = std::numbers::pi_v<float>;

// A channel with position keys (tick, x) and rotation keys (tick, quaternion x y z w).
std::unique_ptr<aiNodeAnim> channel(std::initializer_list<std::pair<double, float>> positions,
                                    std::initializer_list<std::pair<double, aiQuaternion>> rotations = {}) {
  auto anim = std::make_unique<aiNodeAnim>();
  // The name ties the channel to its node, so it has to equal the root name that AnimatedScene
  // passes to scene_with_root.
  anim->mNodeName.Set("n");
  if (positions.size() > 0) {
    anim->mNumPositionKeys = static_cast<unsigned>(positions.size());
    // aiNodeAnim releases its key arrays with delete[], so they must come from new[]. For an empty
    // list the count stays 0 and the pointer null.
    anim->mPositionKeys = new aiVectorKey[positions.size()];
    unsigned i = 0;
    for (const auto& [t, x] : positions) {
      anim->mPositionKeys[i++] = aiVectorKey(t, aiVector3D(x, 0, 0));
    }
  }
  if (rotations.size() > 0) {
    anim->mNumRotationKeys = static_cast<unsigned>(rotations.size());
    anim->mRotationKeys = new aiQuatKey[rotations.size()];
    unsigned i = 0;
    for (const auto& [t, q] : rotations) {
      anim->mRotationKeys[i++] = aiQuatKey(t, q);
    }
  }
  return anim;
}

// aiQuaternion is w, x, y, z.
aiQuaternion about(float x, float y, float z, float degrees) {
  // This aiQuaternion constructor takes an axis and an angle in radians, hence the conversion: 90
  // degrees becomes pi / 2.
  return aiQuaternion(aiVector3D(x, y, z), degrees * pi / 180.0f);
}

struct Target {
  std::shared_ptr<engine::TranslationComponent> transform = std::make_shared<engine::TranslationComponent>();
};

// Key times are divided by the duration, so tick 50 of 100 is stored as 0.5. Progress 0.25 lies
// halfway between the keys at 0 and 0.5, giving x = 5; 0.75 lies halfway between 10 and 30, giving
// 20.
TEST(NodeActionTask, KeysAreFractionsAndBlendBetweenThem) {
  Target target;
  auto anim = channel({{0, 0.0f}, {50, 10.0f}, {100, 30.0f}});
  NodeActionTask task(target.transform, *anim, 100.0);
  std::vector<double> times;
  for (const auto& [t, v] : task.position_keys()) {
    times.push_back(t);
  }
  EXPECT_EQ(times, (std::vector<double>{0.0, 0.5, 1.0}));
  struct Case {
    double progress;
    float x;
  } cases[] = {{0.25, 5.0f},
               {0.5, 10.0f},
               {0.75, 20.0f},
               {1.0, 30.0f},
               // Past the last key and before the first, the nearest key holds.
               {1.5, 30.0f},
               {-0.5, 0.0f}};
  for (const auto& c : cases) {
    task.update(c.progress);
    EXPECT_FLOAT_EQ(target.transform->translate.x, c.x) << c.progress;
  }
}

// Keys as files may list them: out of time order, two at one time (the later one read counts),
// one before time 0.
TEST(NodeActionTask, KeysOutOfOrderAndAtOneTimeKeepTheLastRead) {
  Target target;
  auto anim = channel({{100, 30.0f}, {0, 1.0f}, {50, 10.0f}, {-10, 9.0f}, {0, 2.0f}, {50, 20.0f}});
  NodeActionTask task(target.transform, *anim, 100.0);
  std::vector<std::pair<double, float>> keys;
  for (const auto& [t, v] : task.position_keys()) {
    keys.emplace_back(t, v[0]);
  }
  // Six keys become four: at tick 0 the value 2 replaces 1, and at tick 50 the value 20 replaces
  // 10. The key at tick -10 is kept as -0.1 rather than clamped to 0, where it would compete with
  // the real start key.
  EXPECT_EQ(keys, (std::vector<std::pair<double, float>>{{-0.1, 9.0f}, {0.0, 2.0f}, {0.5, 20.0f}, {1.0, 30.0f}}));
  // reset() applies the key at time 0, not the earliest one, so x becomes 2 and not the 9 stored
  // at -0.1.
  task.reset();
  EXPECT_FLOAT_EQ(target.transform->translate.x, 2.0f);
  // Halfway between 20 at 0.5 and 30 at 1.0, which also shows that the blend uses the sorted keys
  // and the replaced value.
  task.update(0.75);
  EXPECT_FLOAT_EQ(target.transform->translate.x, 25.0f);
}

TEST(NodeActionTask, DegenerateKeyMaps) {
  Target target;
  // Starting values that no key contains, so a transform left alone can be told from one that was
  // written with zeros or key values.
  target.transform->translate = {7, 7, 7};
  target.transform->rotate = {0.1f, 0.2f, 0.3f};
  // One position key after time 0, no rotation keys.
  auto anim = channel({{25, 4.0f}});
  NodeActionTask task(target.transform, *anim, 100.0);
  // A lone key has nothing to blend with, so its value holds before, at and after its time of
  // 0.25. Without rotation keys, update() must leave the rotation as it was.
  for (double p : {0.0, 0.25, 0.9, 2.0}) {
    task.update(p);
    EXPECT_EQ(target.transform->translate, glm::vec3(4, 0, 0)) << p;
    EXPECT_EQ(target.transform->rotate, glm::vec3(0.1f, 0.2f, 0.3f)) << p;
  }
  // No key at time 0: reset leaves the transform.
  target.transform->translate = {7, 7, 7};
  task.reset();
  EXPECT_EQ(target.transform->translate, glm::vec3(7, 7, 7));
}

// Each case is sampled halfway, so a turn from 0 to 90 degrees should give 45, or pi / 4. In the
// last case the two quaternions are exact negatives: blending them without first flipping one sign
// would give 0.5q - 0.5q = 0, which is no rotation at all.
TEST(NodeActionTask, RotationsBlendAlongTheShorterArc) {
  struct Case {
    const char* what;
    aiQuaternion from;
    aiQuaternion to;
    glm::vec3 euler;
  } cases[] = {
      {"identity to 90 about z", about(0, 0, 1, 0), about(0, 0, 1, 90), {0, 0, pi / 4}},
      {"identity to 90 about y", about(0, 1, 0, 0), about(0, 1, 0, 90), {0, pi / 4, 0}},
      // The same rotation with opposite signs stays that rotation.
      {"q to -q", about(1, 0, 0, 60), aiQuaternion(-about(1, 0, 0, 60).w, -about(1, 0, 0, 60).x, 0, 0), {pi / 3, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Target target;
    auto anim = channel({}, {{0, c.from}, {10, c.to}});
    NodeActionTask task(target.transform, *anim, 10.0);
    task.update(0.5);
    EXPECT_NEAR(target.transform->rotate.x, c.euler.x, 1e-5);
    EXPECT_NEAR(target.transform->rotate.y, c.euler.y, 1e-5);
    EXPECT_NEAR(target.transform->rotate.z, c.euler.z, 1e-5);
  }
}

// glm::quat takes w first. A turn of 90 degrees about x has w = cos 45 and x = sin 45, both
// 0.7071068. The identity is compared exactly, the other result within a tolerance.
TEST(NodeActionTask, QuatToEuler) {
  EXPECT_EQ(math::quat_to_euler(glm::quat(1, 0, 0, 0)), glm::vec3(0, 0, 0));
  const glm::vec3 x90 = math::quat_to_euler(glm::quat(0.7071068f, 0.7071068f, 0, 0));
  EXPECT_NEAR(x90.x, pi / 2, 1e-5);
  EXPECT_NEAR(x90.y, 0, 1e-5);
  EXPECT_NEAR(x90.z, 0, 1e-5);
}

// An animation over the node "n" of a one-node scene.
struct AnimatedScene {
  // Builds the model, then the node tree, then the tasks, since each step uses the one before. The
  // animations share one name and one node and differ only in their keys: number `a` moves x from
  // 1 + a to 2 + a.
  AnimatedScene(double duration, double ticks_per_second, int animations = 1) {
    model = model_fixtures::scene_with_root("n");
    model->mNumAnimations = static_cast<unsigned>(animations);
    // The aiScene owns this array and the animations in it and deletes both, so they are made with
    // plain new.
    model->mAnimations = new aiAnimation*[animations];
    for (int a = 0; a < animations; ++a) {
      auto* animation = new aiAnimation();
      animation->mName.Set("same");
      animation->mDuration = duration;
      animation->mTicksPerSecond = ticks_per_second;
      animation->mNumChannels = 1;
      // release() hands the channel to the aiAnimation, which deletes it. With a duration of 0
      // both keys fall on tick 0, so the later one, 2 + a, is the one that counts.
      animation->mChannels = new aiNodeAnim* [1] { channel({{0, 1.0f + a}, {duration, 2.0f + a}}).release() };
      model->mAnimations[a] = animation;
    }
    // The callback captures `this`, so an AnimatedScene must stay at the address where it was
    // built.
    tree = std::make_unique<modelIO::NodeTree>(model.get(), [this]() -> engine::Scene& { return scene; });
    stage = std::make_unique<modelIO::AnimationImporter>(*model, *tree);
    for (int a = 0; a < animations; ++a) {
      stage->create_tasks(static_cast<unsigned>(a));
    }
  }
  std::shared_ptr<engine::IGameObject> object() const { return tree->root_object(); }

  // Members are destroyed in reverse order, so the stage and the tree go before the model and the
  // scene they were built on. Keep this order when adding members.
  engine::Scene scene{{}};
  std::unique_ptr<aiScene> model;
  std::unique_ptr<modelIO::NodeTree> tree;
  std::unique_ptr<modelIO::AnimationImporter> stage;
};

// Length is duration / ticks per second * 1000, so 100 ticks at 25 give 4000 ms. A rate of 0 is
// treated as 25 and gives the same length. The component and its single task must agree on it.
TEST(AnimationImporter, LengthsInMilliseconds) {
  struct Case {
    double duration;
    double ticks_per_second;
    double length;
  } cases[] = {{100, 25, 4000}, {100, 0, 4000}, {0, 25, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.duration << " ticks at " << c.ticks_per_second);
    AnimatedScene animated(c.duration, c.ticks_per_second);
    auto action = animated.object()->get_component<engine::ActionComponent>();
    ASSERT_TRUE(action);
    EXPECT_DOUBLE_EQ(action->get_duration(), c.length);
    auto tasks = action->get_tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_DOUBLE_EQ(tasks[0].length, c.length);
    // Even a zero-length animation has its pose at time 0.
    tasks[0].item->reset();
    // With a zero duration both keys share time 0 and the last read wins, so x is 2 instead of the
    // first key's 1.
    EXPECT_FLOAT_EQ(animated.object()->get_component<engine::TranslationComponent>()->translate.x,
                    c.duration > 0 ? 1.0f : 2.0f);
  }
}

TEST(AnimationImporter, AnimationsOfOneNameKeepTheirOwnChannels) {
  AnimatedScene animated(10, 25, 2);
  auto actions = animated.object()->get_all<engine::ActionComponent>();
  ASSERT_EQ(actions.size(), 2u);
  // Both tasks sit in the first action component; the second stays empty.
  auto tasks = actions[0]->get_tasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_TRUE(actions[1]->get_tasks().empty());
  auto& transform = *animated.object()->get_component<engine::TranslationComponent>();
  std::vector<float> starts;
  // Both tasks write to the same transform, so x has to be read right after each update, before
  // the next task overwrites it.
  for (const auto& task : tasks) {
    task.item->update(0.0);
    starts.push_back(transform.translate.x);
  }
  // Sorted because the order of the tasks is not part of the check; what matters is that one
  // starts at 1 and the other at 2, although the animation names are equal.
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(starts, (std::vector<float>{1.0f, 2.0f}));
}

} // namespace
} // namespace modelio_test
