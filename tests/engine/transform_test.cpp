/*
 * Checks how a TranslationComponent turns translate, rotate and scale into local and world
 * matrices, and how a matrix written back is split into those fields again. Tree supplies a parent
 * and child, so that world values pass through the parent's transform on the way out and through
 * its inverse on the way in. The tests set the fields directly, with no call needed before the
 * next read.
 */
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "engine/scene.h"
#include "engine/translation_component.h"
#include "math/transform_math.h"

namespace ostrel::engine {
namespace {

// The tolerance is absolute and applies per component; a NaN on either side fails the check.
void expect_near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) {
  EXPECT_TRUE(glm::all(glm::epsilonEqual(a, b, eps)))
      << a.x << "," << a.y << "," << a.z << " vs " << b.x << "," << b.y << "," << b.z;
}

struct Tree {
  // The scene has to be declared first, because the initializers of parent and child call it.
  Scene scene{{}};
  std::shared_ptr<IGameObject> parent = scene.create_obj();
  std::shared_ptr<IGameObject> child = scene.create_obj();
  std::shared_ptr<TranslationComponent> parent_tr = std::make_shared<TranslationComponent>();
  std::shared_ptr<TranslationComponent> child_tr = std::make_shared<TranslationComponent>();
  Tree() {
    scene.add_obj(parent, nullptr);
    scene.add_obj(child, parent);
    parent->add_component(parent_tr);
    child->add_component(child_tr);
  }
};

TEST(Transform, DefaultIsIdentity) {
  TranslationComponent t;
  EXPECT_EQ(t.local_matrix(), glm::mat4(1.0f));
  EXPECT_EQ(t.world_matrix(), glm::mat4(1.0f));
  auto srt = t.world_srt();
  ASSERT_TRUE(srt);
  expect_near(srt->translation, glm::vec3(0.0f));
  expect_near(srt->rotation, glm::vec3(0.0f));
  expect_near(srt->scale, glm::vec3(1.0f));
}

TEST(Transform, ParentChainComposesAndInverts) {
  Tree tree;
  tree.parent_tr->translate = {1, 0, 0};
  tree.child_tr->translate = {0, 2, 0};
  expect_near(tree.child_tr->world_srt()->translation, {1, 2, 0});

  // A value unlike the expected one, so the check proves that the write happened. World (1,2,0)
  // less the parent's (1,0,0) leaves (0,2,0).
  tree.child_tr->translate = {5, 5, 5};
  tree.child_tr->set_world_matrix(math::translate(glm::mat4(1.0f), {1, 2, 0}));
  expect_near(tree.child_tr->translate, {0, 2, 0});

  // Moved to the root, the former parent's transform no longer applies.
  tree.scene.add_obj(tree.child, nullptr);
  expect_near(tree.child_tr->world_srt()->translation, {0, 2, 0});
}

TEST(Transform, WorldSrtRoundTrip) {
  Tree tree;
  tree.parent_tr->translate = {1, -2, 3};
  tree.parent_tr->rotate = {0.3f, -0.4f, 0.2f};
  // The parent's scale is uniform because a non-uniform one above a rotated child gives shear,
  // which translation, rotation and scale cannot express.
  tree.parent_tr->scale = {2, 2, 2};
  tree.child_tr->translate = {0.5f, 4, -1};
  tree.child_tr->rotate = {-0.7f, 0.25f, 1.1f};
  tree.child_tr->scale = {1.5f, 0.5f, 3};
  const auto before = *tree.child_tr;
  tree.child_tr->set_world_srt(*tree.child_tr->world_srt());
  expect_near(tree.child_tr->translate, before.translate);
  expect_near(tree.child_tr->rotate, before.rotate);
  expect_near(tree.child_tr->scale, before.scale);
}

TEST(Transform, UndecomposableMatrixChangesNothing) {
  TranslationComponent t;
  t.translate = {1, 2, 3};
  glm::mat4 m(1.0f);
  // A zero here makes the matrix impossible to decompose, and the component must then keep its old
  // fields.
  m[3][3] = 0.0f;
  t.set_local_matrix(m);
  expect_near(t.translate, {1, 2, 3});
  t.scale = {0, 0, 0};
  EXPECT_FALSE(t.world_srt());
}

TEST(Transform, MirroredMatrixDecomposesToNegativeScale) {
  glm::mat4 m = math::mat4_from_quat(math::quat_from_euler({0.2f, 0.1f, -0.3f}));
  // Negating one axis mirrors the matrix. The decomposition answers by negating all three scales
  // and adjusting the rotation, so the round trip is judged on the matrix and not on the fields.
  m[0] *= -1.0f;
  m[3] = {1, 2, 3, 1};
  TranslationComponent t;
  t.set_local_matrix(m);
  EXPECT_LT(t.scale.x, 0.0f);
  EXPECT_LT(t.scale.y, 0.0f);
  EXPECT_LT(t.scale.z, 0.0f);
  const glm::mat4 back = t.local_matrix();
  for (int c = 0; c < 4; ++c) {
    EXPECT_TRUE(glm::all(glm::epsilonEqual(back[c], m[c], 1e-4f))) << "column " << c;
  }
}

TEST(Transform, CacheScopeMatchesUncachedAndEndsWithScope) {
  Tree tree;
  tree.parent_tr->translate = {1, 0, 0};
  tree.child_tr->translate = {0, 1, 0};
  {
    TranslationComponent::WorldCacheScope scope;
    expect_near(tree.child_tr->world_srt()->translation, {1, 1, 0});
  }
  // The parent moves after the scope has closed; a value kept from inside it would still give x =
  // 1 instead of 3.
  tree.parent_tr->translate = {3, 0, 0};
  expect_near(tree.child_tr->world_srt()->translation, {3, 1, 0});
}

TEST(TransformMath, LookAtFromPositiveZ) {
  const glm::mat4 view = math::look_at({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  glm::mat4 expected(1.0f);
  expected[3] = {0, 0, -5, 1};
  EXPECT_EQ(view, expected);
}

} // namespace
} // namespace ostrel::engine
