#pragma once
// The animation stage of one import: an action component on the node object of every node
// channel, and later one NodeActionTask per channel in that object's first action component.
//
// Thread rules: the importing thread only.

#include <memory>
#include <vector>

struct aiAnimation;
struct aiScene;

namespace ostrel::engine {
class IGameObject;
}

namespace ostrel::modelIO {

class NodeTree;

class AnimationImporter {
public:
  // Ticks per second of an animation that gives none.
  static constexpr double default_ticks_per_second = 25.0;

  // Adds the action components; a channel naming no node throws std::out_of_range.
  AnimationImporter(const aiScene& scene, const NodeTree& tree);
  AnimationImporter(const AnimationImporter&) = delete;
  AnimationImporter& operator=(const AnimationImporter&) = delete;

  // Makes the tasks of animation `index` of the scene.
  void create_tasks(unsigned index);

  // The animation's length in milliseconds: a missing ticks-per-second counts as 25, and a
  // duration that is negative or no number as 0.
  static double length_ms(const aiAnimation& animation);

private:
  void register_animations();
  void register_channels(unsigned index, const aiAnimation& animation);

  const aiScene& scene_;
  const NodeTree& tree_;
  // The node object of every channel, in channel order, per animation index.
  std::vector<std::vector<std::shared_ptr<engine::IGameObject>>> channel_objects_;
};

} // namespace ostrel::modelIO
