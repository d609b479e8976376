#pragma once
// The node hierarchy of a read model as game objects: one object per node, named after it,
// carrying the node's local transform, linked under its parent node's object.
//
// The tree is built detached from the scene; attach() puts its root into the scene's root list
// once the whole import has succeeded, so a failed import leaves nothing in the scene.
// Objects are keyed by node, never by name: nodes may be unnamed or share names.
//
// Thread rules: the importing thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "modelio/import_types.h"

struct aiNode;
struct aiScene;

namespace ostrel::engine {
class IGameObject;
class TranslationComponent;
} // namespace ostrel::engine

namespace ostrel::modelIO {

// Writes `node`'s local matrix (relative to its parent) into `transform`: position, scale and
// the Euler angles of the rotation.
void apply_node_transform(const aiNode& node, engine::TranslationComponent& transform);

class NodeTree {
public:
  using NodeObject = std::pair<const aiNode*, std::shared_ptr<engine::IGameObject>>;

  // Makes every object and links it; throws std::bad_function_call for an empty scene getter.
  NodeTree(const aiScene* scene, SceneGetter scene_getter);
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  // The object made for `node`; std::out_of_range when the node is not in the tree.
  const std::shared_ptr<engine::IGameObject>& object_of(const aiNode* node) const;
  // The first node named `name` in depth-first pre-order (the node the model's own name
  // references resolve to), or null.
  const aiNode* find_node(std::string_view name) const;
  // The object of find_node(name), or empty.
  std::shared_ptr<engine::IGameObject> find_object(std::string_view name) const;
  // Every node with its object, in creation (breadth-first) order, the root first.
  const std::vector<NodeObject>& objects() const { return order_; }
  // The object of the scene's root node.
  const std::shared_ptr<engine::IGameObject>& root_object() const;
  const aiScene& scene() const { return *scene_; }

  // Adds the root object to the scene's root list.
  void attach() const;

private:
  void index_nodes(const aiNode* root);
  std::shared_ptr<engine::IGameObject> build_objects(const aiNode* root);
  std::shared_ptr<engine::IGameObject> create_object(const aiNode* node);

  const aiScene* scene_;
  std::unordered_map<const aiNode*, std::shared_ptr<engine::IGameObject>> objects_;
  std::vector<NodeObject> order_;
  std::map<std::string, const aiNode*, std::less<>> nodes_;
  SceneGetter scene_getter_;
};

} // namespace ostrel::modelIO
