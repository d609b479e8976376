/*
 * Flattens the ancestor chains of the listed objects into a node table and keeps their world
 * transforms up to date at little cost. rebuild() lays out the nodes and maps each source to one;
 * update() then walks them once, front to back, passing changes from parent to child through the
 * changed flags. built_for() must hold before update(), because the nodes point straight at
 * components that a structure change may remove.
 */
#include "engine/world_transform_cache.h"

#include <cstring>
#include <unordered_map>

#include "engine/game_object.h"
#include "engine/structure_generation.h"
#include "math/transform_math.h"

namespace ostrel::engine {

namespace {

// Bitwise, so that equal means "gives the same result" (signed zeros and NaNs included).
template <class T> bool same_bits(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

// Lives at namespace scope because world_matrix() returns a reference to it.
const glm::mat4 identity{1.0f};

} // namespace

// Generation 0 marks a table that was never built. The list is recognised by address and length
// only; its contents are not compared.
bool WorldTransformCache::built_for(const void* list, std::size_t count) const {
  return generation_ != 0 && generation_ == structure_generation() && list_ == list && count_ == count;
}

void WorldTransformCache::rebuild(const std::vector<Source>& sources, const void* list, std::size_t count) {
  generation_ = structure_generation();
  list_ = list;
  count_ = count;
  nodes_.clear();
  matrices_.clear();
  parts_.clear();
  listed_.clear();
  listed_.reserve(sources.size());
  std::unordered_map<const IGameObject*, std::int32_t> node_of;
  node_of.reserve(sources.size());
  std::vector<std::pair<const IGameObject*, const TranslationComponent*>> chain;

  // Grows the three vectors together, so one index reaches a node, its matrices and its parts.
  const auto add_node = [this](const TranslationComponent* transform, std::int32_t parent) {
    Node node;
    node.transform = transform;
    node.parent = parent;
    nodes_.push_back(node);
    matrices_.emplace_back();
    parts_.emplace_back();
    return static_cast<std::int32_t>(nodes_.size() - 1);
  };

  for (const auto& [object, transform] : sources) {
    if (transform == nullptr) {
      listed_.push_back(-1);
      continue;
    }
    if (object == nullptr) {
      listed_.push_back(add_node(transform, -1));
      continue;
    }
    // The object may already have a node, as an earlier source or as an ancestor of one. It is
    // reused only if it stands for the same transform.
    if (auto known = node_of.find(object); known != node_of.end() && nodes_[known->second].transform == transform) {
      listed_.push_back(known->second);
      continue;
    }
    // Walk up to the first ancestor already listed or the end of the chain, then add the chain
    // from the top so that parents precede their children.
    chain.clear();
    chain.emplace_back(object, transform);
    // Stays -1 when the walk ends at an object without a parent transform, making the topmost link
    // a root.
    std::int32_t top_parent = -1;
    for (const IGameObject* at = object;;) {
      auto parent = at->parent().lock();
      const TranslationComponent* parent_transform = parent ? parent->find_component<TranslationComponent>() : nullptr;
      if (parent_transform == nullptr) {
        break;
      }
      if (auto known = node_of.find(parent.get()); known != node_of.end()) {
        top_parent = known->second;
        break;
      }
      // The tree keeps the parent alive; the table is rebuilt before it can go.
      chain.emplace_back(parent.get(), parent_transform);
      at = parent.get();
    }
    // For a child under a parent, the chain holds child, parent; walked backwards it gives the
    // parent node 0 and the child node 1. A sibling listed next stops at node 0 and becomes node 2
    // with parent 0.
    std::int32_t parent = top_parent;
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
      parent = add_node(link->second, parent);
      node_of.emplace(link->first, parent);
    }
    listed_.push_back(parent);
  }
  // Done after all nodes exist, since a node first added as an ancestor can turn out to be a
  // source later in the list.
  for (const std::int32_t node : listed_) {
    if (node >= 0) {
      nodes_[static_cast<std::size_t>(node)].listed = true;
    }
  }
}

void WorldTransformCache::update() {
  // The components lie apart in memory; asking for them a few nodes ahead hides most of the wait.
  constexpr std::size_t ahead = 16;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (i + ahead < nodes_.size()) {
      __builtin_prefetch(&nodes_[i + ahead].transform->translate);
    }
    Node& node = nodes_[i];
    const TranslationComponent& transform = *node.transform;
    Matrices& own = matrices_[i];
    // A new node has no earlier values to compare with, so its first update always computes.
    bool local_changed = !node.known;
    if (local_changed || !same_bits(node.translate, transform.translate) || !same_bits(node.rotate, transform.rotate) ||
        !same_bits(node.scale, transform.scale)) {
      node.translate = transform.translate;
      node.rotate = transform.rotate;
      node.scale = transform.scale;
      own.local = math::compose_trs(node.translate, node.rotate, node.scale);
      local_changed = true;
    }
    // For a root this cast yields a huge index, so it is used only behind has_parent.
    const auto parent = static_cast<std::size_t>(node.parent);
    const bool has_parent = node.parent >= 0;
    // The parent's flag already belongs to this pass, because parents come earlier in the table.
    if (!local_changed && (!has_parent || !nodes_[parent].changed)) {
      node.changed = false;
      continue;
    }
    const glm::mat4 world = has_parent ? matrices_[parent].world * own.local : own.local;
    // A recomputed matrix can come out bit for bit the same; the node then counts as unchanged and
    // its children are spared.
    node.changed = !node.known || !same_bits(world, own.world);
    if (node.changed) {
      own.world = world;
    }
    if (node.changed && node.listed) {
      auto& parts = parts_[i];
      // Cleared first, so a matrix that cannot be decomposed leaves the result empty instead of
      // keeping the previous one.
      parts.reset();
      if (auto found = math::decompose(world)) {
        parts = WorldTransform{found->translation, found->orientation, found->scale};
      }
    }
    node.known = true;
  }
}

const glm::mat4& WorldTransformCache::world_matrix(std::size_t i) const {
  const std::int32_t node = listed_[i];
  return node >= 0 ? matrices_[static_cast<std::size_t>(node)].world : identity;
}

} // namespace ostrel::engine
