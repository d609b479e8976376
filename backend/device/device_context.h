#pragma once
// The device-context interface: IDeviceContext<0> is the immediate context
// (synchronous work under the device mutex, plus resource creation through
// internal::ImmediateCtx), IDeviceContext<1> the deferred one (recording for
// the job thread, with the life cycle of internal::DeferredCtx).
//
// Vertex and index data cross as std::any: on the immediate context a pointer
// to the caller's std::vector<std::array<T, N>> (const for updates), on the
// deferred context the vector itself; T is float (kind 0) or std::uint32_t
// (kind 1), N = element size / component size in 2..4.
#include <any>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/device/i_descriptor_set.h"
#include "backend/device/resource_descs.h"
#include "base/image.h"

namespace ostrel::backend {

using ImageList = std::vector<std::unique_ptr<utils::Image>>;

struct Offset3 {
  std::uint32_t x = 0, y = 0, layer = 0;
};

namespace internal {

// Resource creation. Any thread.
class ImmediateCtx {
public:
  virtual ~ImmediateCtx() = default;
  virtual std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc) = 0;
  virtual void update_sampler(std::uint32_t id, const SamplerDesc& desc) = 0;
  // Index-buffer bytes rounded down to whole primitives, / 4; 0 without indices.
  virtual std::uint32_t index_count(std::uint32_t mesh) = 0;
  // Index-buffer bytes / bytes of one primitive; 0 without indices.
  virtual std::uint32_t primitive_count(std::uint32_t mesh) = 0;
  virtual std::shared_ptr<Mesh> create_mesh(Mesh::DrawMode mode) = 0;
  // Depth formats: depth-stencil; else render target only when
  // `render_target_only`, else render target and shader resource.
  virtual std::shared_ptr<Texture> create_texture(const std::string& name, const TextureDesc& desc,
                                                  bool render_target_only) = 0;
  virtual std::shared_ptr<Shader> create_shader(const std::string& name, const ShaderDesc& desc) = 0;
  virtual std::shared_ptr<GraphicsPipeline> create_pipeline(const PipelineDesc& desc) = 0;
  virtual std::shared_ptr<IDescriptorSet> create_descriptor_set() = 0;
};

// One recording: begin, end, submit (or submit_with_callback), once each.
class DeferredCtx {
public:
  virtual ~DeferredCtx() = default;
  // 3 new, 0 recording, 2 ended, 1 submitted.
  virtual std::int32_t state() = 0;
  // Waits for a recording slot.
  virtual void begin() = 0;
  virtual void end() = 0;
  // Ready once the recording has executed on the job thread; holds its failure.
  virtual std::future<void> submit() = 0;
  // `callback` runs on the job thread after execution.
  virtual void submit_with_callback(const std::function<void()>& callback) = 0;
};

} // namespace internal

template <int N> class IDeviceContext;

// Operations both contexts share; results that differ by kind are declared
// in the two kinds below.
class DeviceContextOps {
public:
  virtual ~DeviceContextOps() = default;
  virtual ImageList read_sub_texture(const ImageView& view, Offset3 offset, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t count) = 0;
  virtual void update_cube_texture(const std::shared_ptr<Texture>& texture, const std::vector<utils::Image>& faces) = 0;
  virtual void update_texture(const std::shared_ptr<Texture>& texture, const utils::Image& image) = 0;
  virtual void set_uniform(std::any value) = 0;
  virtual void active_texture(std::uint32_t slot, const std::shared_ptr<Texture>& texture) = 0;
  virtual void bind_sampler(std::uint32_t slot, const std::shared_ptr<Sampler>& sampler) = 0;
  virtual void bind_descriptor_set(std::int32_t base_slot, const std::shared_ptr<IDescriptorSet>& set) = 0;
  virtual void draw_mesh_range(const std::uint32_t& mesh, std::uint32_t first_index, std::uint32_t count) = 0;
  virtual void draw_mesh(const std::uint32_t& mesh) = 0;
  // draw_mesh for a mesh that may lack a vertex stream the bound pipeline reads: such a mesh records
  // nothing and raises nothing, and the first stream it lacks is returned.
  virtual std::optional<std::uint32_t> try_draw_mesh(const std::uint32_t& mesh) = 0;
  virtual void set_scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
  virtual void custom_task(const std::function<void()>& task) = 0;
  virtual void update_attribute(const std::uint32_t& mesh, std::any data, std::uint32_t kind,
                                std::uint32_t component_size, std::uint32_t element_size, std::uint32_t location) = 0;
  virtual void update_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                              std::uint32_t element_size) = 0;
  virtual void read_attribute(const std::uint32_t& mesh, std::any destination, std::uint32_t kind,
                              std::uint32_t component_size, std::uint32_t element_size, std::uint32_t location) = 0;
  virtual void read_indices(const std::uint32_t& mesh, std::any destination, std::uint32_t component_size,
                            std::uint32_t element_size) = 0;
};

// The immediate context. Any thread.
template <> class IDeviceContext<0> : public DeviceContextOps, public virtual internal::ImmediateCtx {
public:
  // One image per array slice of the view's level.
  virtual ImageList read_image_view(const ImageView& view) = 0;
  virtual bool copy_image_view(const ImageView& source, const ImageView& destination) = 0;
};

// The deferred context. One thread at a time.
template <> class IDeviceContext<1> : public DeviceContextOps, public virtual internal::DeferredCtx {
public:
  // One image per array slice of the view's level, once the submitted recording has run; taking them maps the
  // copy on the taking thread, waiting for the GPU to have run it.
  virtual std::future<ImageList> read_image_view(const ImageView& view) = 0;
  virtual std::future<bool> copy_image_view(const ImageView& source, const ImageView& destination) = 0;
};

} // namespace ostrel::backend
