#pragma once
// Turns mesh draws of one recording into native commands: vertex buffers in
// the pipeline's attribute order, the index buffer, the draw. Rebinding is
// skipped while the same mesh (and range) is drawn again; every buffer used
// stays referenced until the recording is destroyed.
//
// Thread rules: used only by the recording thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "backend/device/mesh_manager.h"
#include "backend/device/resource_descs.h"
#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::backend {

class DeviceDX11;
using PipelineSource = std::function<std::shared_ptr<GraphicsPipeline>()>;

class DrawRecorder {
public:
  DrawRecorder(DeviceDX11& device, const PipelineSource& pipeline_source,
               platform::com_ptr<platform::ID3D11DeviceContext> context)
      : device_(device), pipeline_source_(pipeline_source), context_(std::move(context)) {}
  void draw_mesh(const std::shared_ptr<Mesh>& mesh);
  // draw_mesh, except that a mesh lacking a stream the pipeline reads records nothing, leaves the
  // bindings as they were and gives the first stream it lacks instead of raising.
  std::optional<std::uint32_t> try_draw_mesh(const std::shared_ptr<Mesh>& mesh);
  // Draws `count` indices from `first_index`; out of range or without
  // indices: a warning and no draw.
  void draw_mesh_range(const std::shared_ptr<Mesh>& mesh, std::uint32_t first_index, std::uint32_t count);
  // Vertex-buffer bindings recorded so far (each bind of a mesh counts once).
  std::uint64_t binds() const { return binds_; }

private:
  std::optional<std::uint32_t> draw(const std::shared_ptr<Mesh>& mesh, bool range, std::uint32_t first_index,
                                    std::uint32_t count, bool raise);

  DeviceDX11& device_;
  const PipelineSource& pipeline_source_;
  platform::com_ptr<platform::ID3D11DeviceContext> context_;
  std::optional<std::uint32_t> attributes_pipeline_;
  std::vector<InputAttribute> attributes_;
  std::optional<MeshEntry> entry_;
  std::shared_ptr<Mesh> last_mesh_;
  std::optional<std::uint32_t> last_first_index_;
  std::optional<std::uint32_t> last_index_count_;
  std::set<platform::ID3D11Buffer*> kept_;
  std::vector<platform::com_ptr<platform::ID3D11Buffer>> kept_refs_;
  std::uint64_t binds_ = 0;
};

} // namespace ostrel::backend
