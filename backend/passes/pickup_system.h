#pragma once
// Object picking: the meshes of a pick command list drawn into a private
// 500 x 500 target, each in a flat colour that encodes its running number,
// then the one pixel under a window point read back. The answer is the
// position of the mesh among the list's mesh commands (0 for the first).
//
// Ids: the n-th mesh (n = 0, 1, ...) gets 50 + 50 n, written as the bytes
// of the id, most significant first, in red, green, blue, alpha (each / 255).
// The cleared target holds id 0: no mesh.
//
// Thread rules: the render thread only; no lock. The pick pass runs on the
// device's job pool; `pick` joins it before reading.
#include <cstdint>
#include <memory>
#include <optional>

#include "base/image.h"
#include "backend/pass_base/camera.h"
#include "backend/pass_base/instance.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "backend/pass_base/skeleton.h"
#include "backend/passes/command_list.h"

namespace ostrel::backend {

class AmbientBinder;
class Device;
class GraphicsPipeline;
class IRenderPass;
class PipelineResources;
class Texture;

class PickupSystem {
public:
  class Impl;

  // Builds the pipeline, both targets and the binder; device exceptions propagate.
  PickupSystem(Device& device, const std::shared_ptr<PipelineResources>& pipelines);
  ~PickupSystem();
  PickupSystem(const PickupSystem&) = delete;
  PickupSystem& operator=(const PickupSystem&) = delete;

  void add_mesh(const std::shared_ptr<MeshWrapper>& mesh);
  void add_instance(const Instance& instance);
  // Skeletons do not change the pick image.
  void set_skeleton(const Skeleton&) {}
  // While off, add_mesh and add_instance record nothing.
  void set_enabled(bool enabled);
  // Drops the commands collected so far.
  void discard();
  void selection_pass(const Camera& camera);
  // Nothing unless 0 < x < width and 0 < y < height of `window`; otherwise
  // the position of the mesh under (x, y), or nothing over an empty spot.
  std::optional<std::uint32_t> pick(double x, double y, const utils::ImgSize& window);

  Impl& impl() { return *impl_; }

private:
  std::unique_ptr<Impl> impl_;
};

class PickupSystem::Impl {
public:
  static constexpr std::uint32_t target_size = 500;

  // "Pickup Col" (RGBA8) and "Pickup Dep" (D24S8, full mip chain), both
  // 500 x 500, and the "Pick Shader" pipeline for them.
  explicit Impl(Device& device, std::shared_ptr<PipelineResources> pipelines = nullptr);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  static std::shared_ptr<GraphicsPipeline> create_pick_pipeline(Device& device);

  void add_mesh(const std::shared_ptr<MeshWrapper>& mesh);
  void add_instance(const Instance& instance);
  // Waits for the previous pick pass, records and submits the pass of the
  // collected commands seen from `camera`, then empties the list. A wrong
  // argument type in the list: std::bad_any_cast.
  void selection_pass(const Camera& camera);
  // The mesh under window point (x, y) of a `window`-sized image, once the
  // last pick pass has run. Points are mapped onto the target, the row counted
  // from the bottom edge; a point off the target: std::out_of_range.
  std::optional<std::uint32_t> pick(double x, double y, const utils::ImgSize& window);

  // The colour of `id`, as the pick program writes it.
  static glm::vec4 id_colour(std::uint32_t id);

  bool enabled = true;
  const std::shared_ptr<CommandList>& commands() const { return commands_; }
  const std::shared_ptr<Texture>& colour_target() const { return colour_target_; }
  const std::shared_ptr<Texture>& depth_target() const { return depth_target_; }
  // The last pick pass; null before the first.
  const std::shared_ptr<IRenderPass>& pass() const { return pass_; }

private:
  Device& device_;
  std::shared_ptr<PipelineResources> pipelines_;
  std::shared_ptr<GraphicsPipeline> pipeline_;
  std::shared_ptr<CommandList> commands_;
  std::shared_ptr<Texture> colour_target_;
  std::shared_ptr<Texture> depth_target_;
  std::shared_ptr<AmbientBinder> binder_;
  std::shared_ptr<IRenderPass> pass_;
  std::uint32_t step_ = 50;
};

} // namespace ostrel::backend
