/*
 * Records mesh draws on one device context and skips rebinding what the previous draw left bound.
 * The public draws share one routine: it asks the pipeline source for the current pipeline, checks
 * that the mesh has every stream the attributes name, binds, draws, and then takes references to
 * the buffers. Between calls it carries the cached attributes, the last mesh and range, and the
 * mesh entry read for them.
 */
#include "backend/device/draw_recorder.h"

#include <fmt/format.h>

#include "backend/device/device_dx11.h"
#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"

namespace ostrel::backend {

using namespace platform;

void DrawRecorder::draw_mesh(const std::shared_ptr<Mesh>& mesh) { draw(mesh, false, 0, 0, true); }

std::optional<std::uint32_t> DrawRecorder::try_draw_mesh(const std::shared_ptr<Mesh>& mesh) {
  return draw(mesh, false, 0, 0, false);
}

void DrawRecorder::draw_mesh_range(const std::shared_ptr<Mesh>& mesh, std::uint32_t first_index, std::uint32_t count) {
  draw(mesh, true, first_index, count, true);
}

// `range` picks the indexed sub-range form, `raise` whether a missing stream throws or comes back
// as the result. An empty result means the stream check passed, not that something was drawn.
std::optional<std::uint32_t> DrawRecorder::draw(const std::shared_ptr<Mesh>& mesh, bool range,
                                                std::uint32_t first_index, std::uint32_t count, bool raise) {
  const std::shared_ptr<GraphicsPipeline> pipeline = pipeline_source_();
  // Pipelines never change once made: their attributes are read once per pipeline.
  if (!attributes_pipeline_ || *attributes_pipeline_ != pipeline->id) {
    attributes_ = device_.pipelines.entry(pipeline->id).desc.input_layout.attributes;
    attributes_pipeline_ = pipeline->id;
  }
  const std::vector<InputAttribute>& attributes = attributes_;
  const bool bind = range ? mesh != last_mesh_ || last_first_index_ != first_index || last_index_count_ != count
                          : mesh != last_mesh_ || last_first_index_ || last_index_count_;
  // Without a rebind the buffers bound last time are drawn again, so the entry
  // read then still describes them.
  const bool fresh = bind || !entry_;
  // Held apart from entry_ until remember() runs, so a refused draw does not replace the stored
  // entry.
  std::optional<MeshEntry> read;
  if (fresh) {
    read = device_.meshes.entry(mesh->id);
  }
  const auto remember = [&] {
    last_mesh_ = mesh;
    if (range) {
      last_first_index_ = first_index;
      last_index_count_ = count;
    }
    if (read) {
      entry_ = std::move(read);
    }
  };
  for (const InputAttribute& a : attributes) {
    const MeshEntry& looked = read ? *read : *entry_;
    if (looked.vertex_buffers.find(a.resource_loc) != looked.vertex_buffers.end()) {
      continue;
    }
    // A skipped draw must leave the recorder describing what is still bound.
    if (!raise) {
      return a.resource_loc;
    }
    remember();
    log_throw<excpt::InvalidConfigError>(fmt::format("Mesh {} Doesn't Have Resource Id {}", mesh->id, a.resource_loc));
  }
  remember();
  const MeshEntry& entry = *entry_;

  std::vector<ID3D11Buffer*> buffers;
  std::vector<UINT> strides;
  for (const InputAttribute& a : attributes) {
    const auto it = entry.vertex_buffers.find(a.resource_loc);
    buffers.push_back(it->second.buffer.get());
    strides.push_back(it->second.stride);
  }
  if (!buffers.empty()) {
    const std::vector<UINT> offsets(buffers.size(), 0);
    if (bind) {
      // Slot i takes the stream of attribute i, the numbering input_elements gives when the layout
      // mode is not 1.
      context_->IASetVertexBuffers(0, static_cast<UINT>(buffers.size()), buffers.data(), strides.data(),
                                   offsets.data());
      ++binds_;
    }
    ID3D11Buffer* indices = entry.index_buffer.get();
    if (indices && bind) {
      context_->IASetIndexBuffer(indices, DXGI_FORMAT_R32_UINT, 0);
    }
    const UINT index_total = indices ? indices->desc().ByteWidth / 4 : 0;
    if (!range) {
      if (indices) {
        context_->DrawIndexed(index_total, 0, 0);
      } else {
        // The first stream sets the vertex count: 36 bytes at stride 12 draw 3 vertices. A stride
        // of 0 counts as 1 to avoid dividing by zero.
        context_->Draw(buffers[0]->desc().ByteWidth / std::max<UINT>(1, strides[0]), 0);
      }
    } else if (!indices) {
      get_device_logger()->warn("No Indices in Draw with Index");
    } else if (std::uint64_t(first_index) + count <= index_total) {
      // The range check adds in 64 bits: first index 4294967295 with count 2 would wrap to 1 in 32
      // bits and pass.
      context_->DrawIndexed(count, first_index, 0);
    } else {
      get_device_logger()->warn("Draw Index + offset doesn't match");
    }
  }
  if (!fresh) {
    return std::nullopt;
  }
  auto keep = [this](const com_ptr<ID3D11Buffer>& b) {
    // The insert succeeds only for a buffer not yet in the set, so each is referenced once however
    // many draws use it.
    if (b && kept_.insert(b.get()).second) {
      kept_refs_.push_back(b);
    }
  };
  for (const auto& [slot, vb] : entry.vertex_buffers) {
    keep(vb.buffer);
  }
  keep(entry.index_buffer);
  return std::nullopt;
}

} // namespace ostrel::backend
