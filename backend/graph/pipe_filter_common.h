#pragma once
// The resources a pipe hands to each of its filters: the device, a unit plane and a unit box made
// for that filter, and the renderer's shader and pipeline stores.
//
// Thread rules: the meshes and stores are shared; the pipeline store has no lock, so pipelines are
// asked for on the thread that drives the renderer.

#include <memory>
#include <string_view>

#include "backend/pass_base/filter.h"

namespace ostrel::backend {

class PipelineResources;
class ShaderResources;

class PipeFilterCommon : public IFilterCommon {
public:
  // Builds the plane and the box on a fresh immediate context of `device_`, which must outlive
  // the object. Either store may be empty; asking an empty store fails with std::runtime_error.
  PipeFilterCommon(Device& device_, const std::shared_ptr<ShaderResources>& shaders,
                   const std::shared_ptr<PipelineResources>& pipelines);
  ~PipeFilterCommon() override;

  std::shared_ptr<MeshWrapper> get_plane_mesh() const override { return plane_mesh; }
  std::shared_ptr<MeshWrapper> get_box_mesh() const override { return box_mesh; }
  Device& get_device() override { return *device; }
  Device& get_device() const override { return *device; }
  // Unknown name: std::runtime_error "Shader {} Not present".
  std::shared_ptr<Shader> get_shader(std::string_view name) const override;
  std::shared_ptr<GraphicsPipeline> get_pipeline(std::string_view name, const utils::ImgSize& size) const override;

  Device* device;
  std::shared_ptr<MeshWrapper> plane_mesh;
  std::shared_ptr<MeshWrapper> box_mesh;
  std::shared_ptr<ShaderResources> shader_resources;
  std::shared_ptr<PipelineResources> pipeline_resources;
};

} // namespace ostrel::backend
