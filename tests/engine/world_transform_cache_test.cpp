/*
 * Holds three shortcuts to their slow counterparts: the matrix decomposition, the table of world
 * transforms and the key-frame lookup that remembers its place. Each must give the same result as
 * working it out afresh, and for the first two that means the same bits. Chain builds a line of
 * five objects which the main cache test then alters step by step. The table has a fixed order of
 * use: rebuild() when built_for() says no, then update(), then read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include "engine/group_object.h"
#include "engine/key_frame_track.h"
#include "engine/scene.h"
#include "engine/translation_component.h"
#include "engine/world_transform_cache.h"
#include "math/transform_math.h"

namespace ostrel::engine {
namespace {

// Stricter than ==, since 0.0 and -0.0 differ here while identical NaNs match. It suits types
// without padding bytes.
template <class T> bool same_bits(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

// The caches must give exactly what recomputing gives, so results are compared bit for bit.
void expect_same(const std::optional<WorldTransform>& cached, const std::optional<WorldTransform>& fresh) {
  // A failed ASSERT leaves this helper but not the calling test, which carries on with its next
  // comparison.
  ASSERT_EQ(cached.has_value(), fresh.has_value());
  if (cached) {
    EXPECT_TRUE(same_bits(cached->translation, fresh->translation));
    EXPECT_TRUE(same_bits(cached->orientation, fresh->orientation));
    EXPECT_TRUE(same_bits(cached->scale, fresh->scale));
  }
}

TEST(TransformMath, DecomposeOfComposedTransformsMatchesTheGeneralOne) {
  // The fixed seed gives the same matrices on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> any(-3.0f, 3.0f);
  std::uniform_real_distribution<float> size(0.2f, 2.0f);
  const auto trs = [&] {
    return math::compose_trs({any(random), any(random), any(random)}, {any(random), any(random), any(random)},
                             {size(random), size(random), -size(random)});
  };
  std::vector<glm::mat4> cases{glm::mat4(1.0f), glm::mat4(0.0f), math::compose_trs({}, {}, glm::vec3(1e-3f)),
                               math::compose_trs({1, 2, 3}, {0.5f, 0, 0}, {1e-9f, 1, 1})};
  for (int i = 0; i < 200; ++i) {
    // Products of non-uniformly scaled, rotated transforms carry shear.
    cases.push_back(trs() * trs() * trs());
  }
  for (const auto& m : cases) {
    glm::vec3 scale;
    glm::quat orientation;
    glm::vec3 translation;
    glm::vec3 skew;
    glm::vec4 perspective;
    const bool general = glm::decompose(m, scale, orientation, translation, skew, perspective);
    const auto fast = math::decompose(m);
    ASSERT_EQ(fast.has_value(), general);
    // After a failed decomposition the output variables may hold no value, so they are compared
    // only on success.
    if (general) {
      EXPECT_TRUE(same_bits(fast->scale, scale));
      EXPECT_TRUE(same_bits(fast->orientation, orientation));
      EXPECT_TRUE(same_bits(fast->translation, translation));
      EXPECT_TRUE(same_bits(fast->skew, skew));
    }
  }
}

struct Chain {
  Scene scene{{}};
  std::vector<std::shared_ptr<IGameObject>> objects;
  std::vector<std::shared_ptr<TranslationComponent>> transforms;

  // root (no transform) -> a -> b -> c -> d, each with a transform but the root.
  Chain() {
    for (int i = 0; i < 5; ++i) {
      objects.push_back(scene.create_obj());
      scene.add_obj(objects.back(), i == 0 ? nullptr : objects[static_cast<std::size_t>(i - 1)]);
      auto transform = std::make_shared<TranslationComponent>();
      transform->translate = {0.5f * static_cast<float>(i), 1.0f, 0.0f};
      transform->rotate = {0.1f, 0.2f * static_cast<float>(i), 0.3f};
      transform->scale = {1.0f, 1.5f, 0.75f};
      // The root's transform is kept in the list but not attached, so that both vectors share the
      // same indices.
      if (i > 0) {
        objects.back()->add_component(transform);
      }
      transforms.push_back(transform);
    }
  }
};

TEST(WorldTransformCache, MatchesRecomputingAcrossChanges) {
  Chain chain;
  // Only the deepest and a middle object are listed; their ancestors come in on their own.
  const std::vector<std::size_t> listed{4, 2};
  WorldTransformCache cache;
  const auto build = [&] {
    std::vector<WorldTransformCache::Source> sources;
    for (auto i : listed) {
      sources.push_back({chain.objects[i].get(), chain.transforms[i].get()});
    }
    // The address and the count are the key that built_for() is asked about later. The sources are
    // raw pointers, so the chain must stay alive while the table is used.
    cache.rebuild(sources, &chain, listed.size());
  };
  const auto check = [&] {
    if (!cache.built_for(&chain, listed.size())) {
      build();
    }
    // The transforms are edited through plain fields that notify nobody, so update() has to pick
    // up the changes itself.
    cache.update();
    for (std::size_t k = 0; k < listed.size(); ++k) {
      SCOPED_TRACE(k);
      expect_same(cache.world(k), chain.transforms[listed[k]]->world_transform());
      EXPECT_TRUE(same_bits(cache.world_matrix(k), chain.transforms[listed[k]]->world_matrix()));
    }
  };

  check();
  chain.transforms[1]->rotate.y = 1.0f; // an unlisted ancestor
  check();
  chain.transforms[4]->translate.x = -2.0f;
  check();
  chain.transforms[3]->scale = glm::vec3(0.0f); // no longer decomposable below it
  check();
  // Index 0 in the table is object 4, which sits below the zero-scaled object 3. Object 2 sits
  // above it and keeps its value.
  EXPECT_FALSE(cache.world(0));
  chain.transforms[3]->scale = glm::vec3(1.0f);
  check();
  // Moving an object changes the tree, so the table is built again before use.
  EXPECT_TRUE(cache.built_for(&chain, listed.size()));
  chain.scene.add_obj(chain.objects[4], chain.objects[1]);
  EXPECT_FALSE(cache.built_for(&chain, listed.size()));
  check();
  chain.scene.add_obj(chain.objects[4], nullptr);
  check();
}

TEST(WorldTransformCache, SourcesWithoutTransformOrOwnerAreLocalOrEmpty) {
  Chain chain;
  TranslationComponent loose;
  loose.translate = {3, 2, 1};
  WorldTransformCache cache;
  // The first source has an object but no transform and comes out empty. The second has a
  // transform but no object, so its local values count as world values. The third is an ordinary
  // chain member.
  cache.rebuild(
      {{chain.objects[0].get(), nullptr}, {nullptr, &loose}, {chain.objects[2].get(), chain.transforms[2].get()}},
      nullptr, 3);
  cache.update();
  EXPECT_FALSE(cache.world(0));
  expect_same(cache.world(1), loose.world_transform());
  expect_same(cache.world(2), chain.transforms[2]->world_transform());
}

TEST(KeyFrameTrack, SamplingInAnyOrderMatchesAFreshTrack) {
  KeyFrameTrack track;
  track.segments.push_back({glm::vec2(0, 0), glm::vec2(0.3f, 1), glm::vec2(0.6f, -1), glm::vec2(1, 0)});
  track.build_lut();
  // Forward in small steps, back, jumps, and outside the table.
  for (float x : {0.0f, 0.001f, 0.002f, 0.011f, 0.5f, 0.49f, 0.2f, 0.99f, 1.0f, 2.0f, -1.0f, 0.3f, 0.31f}) {
    KeyFrameTrack fresh; // has sampled nothing, so it searches the whole table
    fresh.segments = track.segments;
    // Copying the finished table means both tracks read the same data and differ just in what they
    // have sampled before.
    fresh.lut = track.lut;
    EXPECT_EQ(track.sample(x), fresh.sample(x)) << x;
  }
}

} // namespace
} // namespace ostrel::engine
