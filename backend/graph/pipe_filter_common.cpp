/*
 * Builds a plane and a box of side 1 on construction, then answers shader and pipeline requests by
 * passing the name on to the shared stores.
 */
#include "backend/graph/pipe_filter_common.h"

#include <stdexcept>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/log_throw.h"
#include "backend/graph/pipeline_resources.h"
#include "backend/graph/primitive_meshes.h"
#include "backend/graph/shader_resources.h"
#include "backend/pass_base/mesh_wrapper.h"

namespace ostrel::backend {

PipeFilterCommon::PipeFilterCommon(Device& device_, const std::shared_ptr<ShaderResources>& shaders,
                                   const std::shared_ptr<PipelineResources>& pipelines)
    : device(&device_), shader_resources(shaders), pipeline_resources(pipelines) {
  const std::shared_ptr<IDeviceContext<0>> context = device->create_immediate_context();
  plane_mesh = make_plane_mesh(*context, {1.0f, 1.0f}, {1, 1});
  box_mesh = make_box_mesh(*context, {1.0f, 1.0f, 1.0f}, {1, 1, 1});
}

PipeFilterCommon::~PipeFilterCommon() = default;

// The store is tested here, not in the constructor, so an object without stores can still serve
// its meshes. The handle is passed on as stored and is null for a program the device rejected.
std::shared_ptr<Shader> PipeFilterCommon::get_shader(std::string_view name) const {
  if (!shader_resources) {
    log_throw<std::runtime_error>("Pipe Filter Has No Shader Resources");
  }
  return shader_resources->get(name).shader;
}

// Const covers only this object: a size not yet cached makes the store create a pipeline and
// change its cache.
std::shared_ptr<GraphicsPipeline> PipeFilterCommon::get_pipeline(std::string_view name,
                                                                 const utils::ImgSize& size) const {
  if (!pipeline_resources) {
    log_throw<std::runtime_error>("Pipe Filter Has No Pipeline Resources");
  }
  return pipeline_resources->get_pipeline(name, size);
}

} // namespace ostrel::backend
