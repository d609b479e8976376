#pragma once
// World transforms of a list of objects and of their ancestors, kept in a flat table with parents
// before children. Each update compares every local transform with the one it last saw and
// recomputes a world matrix (and its decomposition) only where the local transform or an
// ancestor's world matrix changed, so the results equal those of TranslationComponent's own
// world_matrix and world_transform. The table holds plain pointers: rebuild it whenever
// structure_generation changes.
//
// Thread rules: main thread only, like the scene.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/translation_component.h"

namespace ostrel::engine {

class IGameObject;

class WorldTransformCache {
public:
  // One listed transform: `transform` placed on `object` (null: no parent; the transform is local).
  struct Source {
    const IGameObject* object;
    const TranslationComponent* transform;
  };

  // Lists `sources` (null transforms give no world) and every ancestor object with a transform;
  // `list` and `count` name the pack list the sources came from.
  void rebuild(const std::vector<Source>& sources, const void* list, std::size_t count);
  // Whether the table was built from that pack list and the scene's structure is unchanged since.
  bool built_for(const void* list, std::size_t count) const;
  // Brings every world transform in line with the components' current fields.
  void update();

  std::size_t size() const { return listed_.size(); }
  // The decomposed world transform of source `i`; empty without a transform or when the world
  // matrix cannot be decomposed. Valid until the next update or rebuild.
  const std::optional<WorldTransform>& world(std::size_t i) const {
    const std::int32_t node = listed_[i];
    return node >= 0 ? parts_[static_cast<std::size_t>(node)] : no_world_;
  }
  // The world matrix of source `i` (identity without a transform).
  const glm::mat4& world_matrix(std::size_t i) const;

private:
  // What every update reads; the matrices and results of changed nodes are kept apart.
  struct Node {
    const TranslationComponent* transform = nullptr;
    std::int32_t parent = -1; // -1: the chain starts here
    bool known = false;       // false until the first update
    bool changed = false;
    bool listed = false; // only listed nodes' decompositions are read
    glm::vec3 translate{0.0f};
    glm::vec3 rotate{0.0f};
    glm::vec3 scale{1.0f};
  };
  struct Matrices {
    glm::mat4 local{1.0f};
    glm::mat4 world{1.0f};
  };

  std::vector<Node> nodes_;
  std::vector<Matrices> matrices_;
  std::vector<std::optional<WorldTransform>> parts_;
  std::vector<std::int32_t> listed_; // node of each source, -1 without a transform
  std::optional<WorldTransform> no_world_;
  std::uint64_t generation_ = 0;
  const void* list_ = nullptr;
  std::size_t count_ = 0;
};

} // namespace ostrel::engine
