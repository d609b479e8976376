/*
 * Builds the object hierarchy in the constructor in two independent passes: index_nodes fills the
 * name lookup, and build_objects makes and links the objects through create_object. Name queries
 * go from name to node and then from node to object, so unnamed or equally named nodes still keep
 * an object each. Nothing joins the scene's root list until attach is called on the finished tree.
 */
#include "modelio/node_tree.h"

#include <deque>
#include <stdexcept>
#include <unordered_set>

#include <assimp/scene.h>
#include <glm/gtc/quaternion.hpp>

#include "base/text.h"
#include "engine/group_object.h"
#include "engine/scene.h"
#include "engine/translation_component.h"
#include "math/transform_math.h"
#include "modelio/logger.h"

namespace ostrel::modelIO {

void apply_node_transform(const aiNode& node, engine::TranslationComponent& transform) {
  aiVector3D scaling(1.0f, 1.0f, 1.0f);
  aiQuaternion rotation;
  aiVector3D position;
  node.mTransformation.Decompose(scaling, rotation, position);
  transform.translate = {position.x, position.y, position.z};
  transform.scale = {scaling.x, scaling.y, scaling.z};
  // The glm::quat constructor takes w first, unlike the x, y, z, w order in which keys are stored
  // elsewhere.
  transform.rotate = math::quat_to_euler(glm::quat(rotation.w, rotation.x, rotation.y, rotation.z));
}

NodeTree::NodeTree(const aiScene* scene, SceneGetter scene_getter)
    : scene_(scene), scene_getter_(std::move(scene_getter)) {
  index_nodes(scene_->mRootNode);
  build_objects(scene_->mRootNode);
}

void NodeTree::index_nodes(const aiNode* root) {
  // Depth-first pre-order with an explicit stack: a deep hierarchy must not exhaust the call stack.
  std::vector<const aiNode*> stack{root};
  std::unordered_set<const aiNode*> seen;
  while (!stack.empty()) {
    const aiNode* node = stack.back();
    stack.pop_back();
    // The set of visited nodes also ends the walk when a child list leads back to an ancestor.
    if (node == nullptr || !seen.insert(node).second) {
      continue;
    }
    // emplace leaves an existing entry alone, so of several nodes with one name the first visited
    // wins.
    nodes_.emplace(node->mName.C_Str(), node);
    // Pushed last to first so that the first child is popped next: for children A and B, all of
    // A's subtree is indexed before B.
    for (unsigned i = node->mNumChildren; i-- > 0;) {
      stack.push_back(node->mChildren[i]);
    }
  }
}

std::shared_ptr<engine::IGameObject> NodeTree::build_objects(const aiNode* root) {
  // Each entry carries the object of the node it was reached from, so a child always goes under
  // its own parent's object, whatever the names say.
  std::deque<std::pair<const aiNode*, std::shared_ptr<engine::IGameObject>>> queue{{root, nullptr}};
  auto log = get_logger();
  while (!queue.empty()) {
    // Moved into locals before pop_front destroys the entry.
    auto [node, parent] = std::move(queue.front());
    queue.pop_front();
    if (node == nullptr || objects_.contains(node)) {
      // A node reached twice would link an object under two parents, or under itself.
      log->warn("Node {} reached twice, ignored", node != nullptr ? node->mName.C_Str() : "(null)");
      continue;
    }
    auto object = create_object(node);
    if (parent) {
      log->info(fmt::format("Adding Obj {} with parent {} in Scene", object->name(), parent->name()));
      // The cast is unchecked: it relies on create_obj returning objects that are GroupObjects.
      std::static_pointer_cast<engine::GroupObject>(parent)->add_child(object);
    } else {
      log->info(fmt::format("Adding Obj {} in Scene", object->name()));
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) {
      queue.emplace_back(node->mChildren[i], object);
    }
  }
  // With a null root node no object was made, and this lookup throws std::out_of_range out of the
  // constructor.
  return root_object();
}

std::shared_ptr<engine::IGameObject> NodeTree::create_object(const aiNode* node) {
  auto object = scene_getter_().create_obj();
  object->add_component(std::make_shared<engine::TranslationComponent>());
  object->set_name(utils::utf8_or_latin1(node->mName.C_Str()));
  // Registered before the children are queued, so build_objects recognises a link back to this
  // node.
  objects_.emplace(node, object);
  order_.emplace_back(node, object);
  apply_node_transform(*node, *object->get_component<engine::TranslationComponent>());
  get_logger()->info("Importing Obj {}", object->name());
  return object;
}

const std::shared_ptr<engine::IGameObject>& NodeTree::object_of(const aiNode* node) const {
  auto found = objects_.find(node);
  if (found == objects_.end()) {
    throw std::out_of_range("invalid map<K, T> key");
  }
  return found->second;
}

const aiNode* NodeTree::find_node(std::string_view name) const {
  auto found = nodes_.find(name);
  return found != nodes_.end() ? found->second : nullptr;
}

std::shared_ptr<engine::IGameObject> NodeTree::find_object(std::string_view name) const {
  const aiNode* node = find_node(name);
  return node != nullptr ? object_of(node) : nullptr;
}

const std::shared_ptr<engine::IGameObject>& NodeTree::root_object() const { return object_of(scene_->mRootNode); }

// Asks the getter again, so the root goes to the scene it returns now.
void NodeTree::attach() const { scene_getter_().add_obj(root_object(), nullptr); }

} // namespace ostrel::modelIO
