#pragma once
// The skeletons of one import: one bone record per skinned mesh, found by mesh index or by the
// record's root bone object.
//
// Thread rules: the importing thread only.

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ostrel::engine {
class IGameObject;
}

namespace ostrel::modelIO {

// One bone: its offset (inverse bind) transform from the file and the world transform the render
// system writes each frame. Quaternions are x, y, z, w.
struct BoneData {
  std::array<float, 4> offset_rotation{};
  std::array<float, 3> offset_position{};
  std::array<float, 3> offset_scale{};
  std::array<float, 3> world_position{};
  std::array<float, 3> world_scale{};
  std::array<float, 4> world_rotation{};
};

// The skeleton of one skinned mesh; bone i of the mesh is bone_objects[i] and bone_data[i].
struct BoneRecord {
  std::vector<std::shared_ptr<engine::IGameObject>> bone_objects;
  std::shared_ptr<engine::IGameObject> root_bone;
  std::vector<BoneData> bone_data;
  std::array<float, 3> root_position{};
  std::array<float, 3> root_scale{};
  std::array<float, 4> root_rotation{};
};

class BoneRegistry {
public:
  BoneRegistry() = default;
  BoneRegistry(const BoneRegistry&) = delete;
  BoneRegistry& operator=(const BoneRegistry&) = delete;

  // Takes `record` as the skeleton of mesh `mesh_index`; a later record of the same mesh or root
  // bone replaces the earlier one in the look-ups.
  void add(unsigned mesh_index, std::unique_ptr<BoneRecord> record);
  // The record of mesh `mesh_index`, or null.
  const BoneRecord* for_mesh(unsigned mesh_index) const;
  // The record whose root bone is `object`, or null.
  const BoneRecord* for_root_bone(const engine::IGameObject* object) const;
  std::size_t size() const { return records_.size(); }
  // True the first time a bone of `name` names no node in this import.
  bool first_missing(const std::string& name) { return missing_.insert(name).second; }

private:
  std::vector<std::unique_ptr<BoneRecord>> records_;
  std::map<unsigned, const BoneRecord*> by_mesh_;
  std::map<const engine::IGameObject*, const BoneRecord*> by_root_;
  std::set<std::string> missing_;
};

} // namespace ostrel::modelIO
