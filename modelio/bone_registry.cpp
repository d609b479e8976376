/*
 * Owns the bone records in one list and finds them through two maps of plain pointers into it.
 */
#include "modelio/bone_registry.h"

namespace ostrel::modelIO {

void BoneRegistry::add(unsigned mesh_index, std::unique_ptr<BoneRecord> record) {
  by_mesh_[mesh_index] = record.get();
  by_root_[record->root_bone.get()] = record.get();
  // Moved last: the lines above still read `record`, and the move leaves the object they point to
  // in place.
  records_.push_back(std::move(record));
}

const BoneRecord* BoneRegistry::for_mesh(unsigned mesh_index) const {
  auto found = by_mesh_.find(mesh_index);
  return found != by_mesh_.end() ? found->second : nullptr;
}

const BoneRecord* BoneRegistry::for_root_bone(const engine::IGameObject* object) const {
  auto found = by_root_.find(object);
  return found != by_root_.end() ? found->second : nullptr;
}

} // namespace ostrel::modelIO
