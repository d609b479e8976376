#pragma once
// The render system's per-frame recorder of draw commands: one command list
// per material type, merged into one list per frame in ascending type order.
// Mesh and instance commands go to the list of the material pushed last.
//
// Thread rules: no lock; the engine's render update and the render system's
// frame submission use it from one thread at a time.

#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "backend/graph/material.h"
#include "backend/pass_base/instance.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "backend/pass_base/skeleton.h"
#include "backend/passes/command_list.h"

namespace ostrel::backend {

class Sampler;

class MatCommandList {
public:
  // `default_sampler` fills the sampler slots of textures a material lacks.
  explicit MatCommandList(const std::shared_ptr<Sampler>& default_sampler);

  // Records `material` as a material command in the list of its type, and
  // makes that type current.
  void push_material(const Material& material);
  // Records a mesh command for the current type; dropped while no list exists.
  // `mesh` must not be empty.
  void add_mesh(const std::shared_ptr<MeshWrapper>& mesh);
  // Records an instance command for the current type; dropped while no list exists.
  void add_instance(const Instance& instance);
  // Skeletons are not supported here: records nothing, and logs an error the first time a block
  // (one per skinned object, handed over every frame) comes.
  void set_skeleton(const Skeleton& skeleton);
  // A new list with a copy of every per-type list, types in ascending byte order.
  std::shared_ptr<CommandList> merge() const;
  // Removes every per-type list; the current type stays.
  void clear();

private:
  CommandList& current_list();

  std::map<std::string, std::shared_ptr<CommandList>> lists_;
  std::shared_ptr<Sampler> default_sampler_;
  std::string current_type_;
  std::unordered_set<const Skeleton*> told_;
};

} // namespace ostrel::backend
