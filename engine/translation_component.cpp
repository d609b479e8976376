/*
 * Turns an object's translate, rotate and scale fields into local and world matrices and back. A
 * world matrix is built by recursion: each component multiplies its parent's world matrix by its
 * own local one. Local matrices and decompositions are remembered with their inputs, while world
 * matrices are cached only under the epoch shared by all components while a WorldCacheScope is
 * open.
 */
#include "engine/translation_component.h"

#include "engine/game_object.h"
#include "engine/logger.h"
#include "math/transform_math.h"

namespace ostrel::engine {

namespace {

// 0 while no cache scope is open; each outermost scope gets a fresh number.
std::uint64_t g_cache_epoch = 0;
// Keeps counting after a scope closes, so stamps left on components by an earlier scope never
// match. The first scope runs as 1 and the next as 2, which makes a matrix stamped 1 stale.
std::uint64_t g_last_epoch = 0;

} // namespace

// A nested scope finds a non-zero epoch, joins it and leaves it open on destruction; only the
// outermost one ends the caching.
TranslationComponent::WorldCacheScope::WorldCacheScope() : outermost_(g_cache_epoch == 0) {
  if (outermost_) {
    g_cache_epoch = ++g_last_epoch;
  }
}

TranslationComponent::WorldCacheScope::~WorldCacheScope() {
  if (outermost_) {
    g_cache_epoch = 0;
  }
}

// The cached world matrix and both memos are left at their defaults, so the copy works out its own
// on first use.
TranslationComponent::TranslationComponent(const TranslationComponent& source)
    : IComponent(source), CompServiceHandle(), translate(source.translate), scale(source.scale), rotate(source.rotate) {
}

TranslationComponent::~TranslationComponent() { get_logger()->debug("Translation Component Delete"); }

std::shared_ptr<IComponent> TranslationComponent::clone() const {
  return std::make_shared<TranslationComponent>(*this);
}

glm::mat4 TranslationComponent::local_matrix() const {
  auto& memo = local_memo_;
  // The fields are public and written directly, so no setter could invalidate the memo; comparing
  // the inputs catches every change.
  if (!memo.valid || memo.translate != translate || memo.rotate != rotate || memo.scale != scale) {
    memo = LocalMemo{true, translate, rotate, scale, math::compose_trs(translate, rotate, scale)};
  }
  return memo.matrix;
}

std::optional<WorldTransform> TranslationComponent::decompose_world(const glm::mat4& world) const {
  auto& memo = decomposition_memo_;
  if (memo.valid && memo.world == world) {
    return memo.parts;
  }
  std::optional<WorldTransform> parts;
  if (auto found = math::decompose(world)) {
    parts = WorldTransform{found->translation, found->orientation, found->scale};
  }
  // A failed decomposition is remembered too, as empty parts, so the same matrix is not tried
  // again.
  memo = DecompositionMemo{true, world, parts};
  return parts;
}

// Skew and perspective are dropped, and the angles may differ from those that built `m` while
// giving the same rotation.
void TranslationComponent::set_local_matrix(const glm::mat4& m) {
  if (auto parts = math::decompose(m)) {
    translate = parts->translation;
    rotate = math::quat_to_euler(parts->orientation);
    scale = parts->scale;
  }
}

const TranslationComponent* TranslationComponent::parent_transform() const {
  auto owner = get_owner().lock();
  if (!owner) {
    return nullptr;
  }
  auto parent = owner->parent().lock();
  if (!parent) {
    return nullptr;
  }
  // The parent object keeps its component alive after `parent` goes out of scope here.
  return parent->get_component<TranslationComponent>().get();
}

glm::mat4 TranslationComponent::world_matrix() const {
  if (g_cache_epoch != 0 && cached_epoch_ == g_cache_epoch) {
    return cached_world_;
  }
  return world_from(parent_transform());
}

glm::mat4 TranslationComponent::world_from(const TranslationComponent* parent) const {
  glm::mat4 world = local_matrix();
  if (parent != nullptr) {
    world = parent->world_matrix() * world;
  }
  // From here until the scope ends, later writes to this component or its ancestors do not show in
  // its world matrix.
  if (g_cache_epoch != 0) {
    cached_epoch_ = g_cache_epoch;
    cached_world_ = world;
  }
  return world;
}

void TranslationComponent::set_world_matrix(const glm::mat4& w) {
  if (const auto* parent = parent_transform()) {
    // Since world = parent * local, local = inverse(parent) * w. With the parent moved 10 along x
    // and `w` at x = 15, translate.x becomes 5.
    set_local_matrix(math::mat4_inverse(parent->world_matrix()) * w);
  } else {
    set_local_matrix(w);
  }
}

std::optional<WorldTransform> TranslationComponent::world_transform() const { return decompose_world(world_matrix()); }

std::optional<SRT> TranslationComponent::world_srt() const {
  auto world = world_transform();
  if (!world) {
    return std::nullopt;
  }
  return SRT{world->translation, math::quat_to_euler(world->orientation), world->scale};
}

void TranslationComponent::set_world_srt(const SRT& srt) {
  set_world_matrix(math::compose_trs(srt.translation, srt.rotation, srt.scale));
}

} // namespace ostrel::engine
