/*
 * Serves resource creation, texture copies and mesh buffer access directly on the calling thread.
 * Creation is forwarded to the device's managers, which are also where ids are turned into native
 * objects. Texture work first fetches its native handles, then locks the device mutex and runs on
 * the immediate context. Mesh data arrives type-erased: a runtime kind and two sizes select the
 * element type, and the pointer inside the std::any must match that type exactly.
 */
#include "backend/device/immediate_context_impl.h"

#include "backend/device/buffer_transfer.h"
#include "backend/device/creation_helpers.h"
#include "backend/device/descriptor_impl.h"
#include "backend/device/device_dx11.h"
#include "backend/device/image_copies.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/point_types.h"
#include "backend/device/texture_transfer.h"

namespace ostrel::backend {

using namespace platform;

namespace {

bool is_depth(const utils::pixel::Format& format) {
  return format.kind == utils::pixel::format_kind::depth || format.kind == utils::pixel::format_kind::depth_stencil;
}

// Moves each image into an allocation of its own, in the same order, so the pixels are handed over
// with their owner.
ImageList to_heap(std::vector<utils::Image> images) {
  ImageList list;
  for (utils::Image& image : images) {
    list.push_back(std::make_unique<utils::Image>(std::move(image)));
  }
  return list;
}

} // namespace

std::shared_ptr<Sampler> ImmediateContextImpl::create_sampler(const SamplerDesc& desc) {
  return device_.samplers.create_sampler(desc);
}

void ImmediateContextImpl::update_sampler(std::uint32_t id, const SamplerDesc& desc) {
  device_.samplers.update(id, desc);
}

std::uint32_t ImmediateContextImpl::index_count(std::uint32_t mesh) {
  const MeshEntry entry = device_.meshes.entry(mesh);
  // A mesh without indices counts as 0, and the stride test keeps the division below from dividing
  // by zero.
  if (!entry.index_buffer || entry.index_stride == 0) {
    return 0;
  }
  const UINT bytes = entry.index_buffer->desc().ByteWidth;
  // Dividing and multiplying by the stride drops a partial last element: 40 bytes at stride 12
  // give 3 whole elements, 36 bytes, 9 indices. primitive_count gives 3 for the same buffer.
  return bytes / entry.index_stride * entry.index_stride / 4;
}

std::uint32_t ImmediateContextImpl::primitive_count(std::uint32_t mesh) {
  const MeshEntry entry = device_.meshes.entry(mesh);
  if (!entry.index_buffer || entry.index_stride == 0) {
    return 0;
  }
  return entry.index_buffer->desc().ByteWidth / entry.index_stride;
}

std::shared_ptr<Mesh> ImmediateContextImpl::create_mesh(Mesh::DrawMode mode) {
  return device_.meshes.create_mesh(mode);
}

std::shared_ptr<Texture> ImmediateContextImpl::create_texture(const std::string& name, const TextureDesc& desc,
                                                              bool render_target_only) {
  // Tested first, so a depth format gets a depth-stencil texture whatever `render_target_only`
  // says.
  if (is_depth(desc.meta.format)) {
    return device_.textures.create_depth_stencil_texture(name, desc);
  }
  if (render_target_only) {
    return device_.textures.create_render_target_texture(name, desc);
  }
  return device_.textures.create_sampled_render_target_texture(name, desc);
}

std::shared_ptr<Shader> ImmediateContextImpl::create_shader(const std::string& name, const ShaderDesc& desc) {
  return device_.shaders.create_shader(name, desc);
}

std::shared_ptr<GraphicsPipeline> ImmediateContextImpl::create_pipeline(const PipelineDesc& desc) {
  return device_.pipelines.create(desc);
}

std::shared_ptr<IDescriptorSet> ImmediateContextImpl::create_descriptor_set() {
  return std::make_shared<DescriptorImpl>(device_);
}

ImageList ImmediateContextImpl::read_image_view(const ImageView& view) {
  // The com_ptr holds a reference for the whole read, so the texture stays alive even if its
  // registry entry changes meanwhile.
  const com_ptr<ID3D11Texture2D> native = device_.textures.native(view.texture->id);
  // The immediate context is not thread-safe and the job thread issues commands on it too, so it
  // is used under the device mutex. The staging object handed to the transfer is shared through
  // the device and is covered by the same lock.
  std::lock_guard lock(device_.group.mutex);
  return to_heap(TextureTransfer(native.get(), device_.native_device(), device_.group.context.get(), &device_.staging)
                     .read(view.level));
}

bool ImmediateContextImpl::copy_image_view(const ImageView& source, const ImageView& destination) {
  const com_ptr<ID3D11Texture2D> src = device_.textures.native(source.texture->id);
  const com_ptr<ID3D11Texture2D> dst = device_.textures.native(destination.texture->id);
  // The element found is not used: the copy below is addressed by the two level numbers alone.
  vector_at(destination.texture->views, 0);
  std::lock_guard lock(device_.group.mutex);
  // The level is passed as the subresource index, which in D3D11 names that mip of array layer 0.
  // A null source box means the whole level, placed at the destination's origin.
  copy_region(device_.group.context.get(), dst.get(), destination.level, 0, 0, 0, src.get(), source.level, nullptr);
  return true;
}

ImageList ImmediateContextImpl::read_sub_texture(const ImageView& view, Offset3 offset, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t count) {
  if (view.texture->target != texture::target_type::texture_2D) {
    get_device_logger()->warn("Read Sub Texture not implmented for types other than texture 2D");
    return {};
  }
  // Leaves before the lock and the readback, since no layer would be returned.
  if (count == 0) {
    return {};
  }
  const com_ptr<ID3D11Texture2D> native = device_.textures.native(view.texture->id);
  std::vector<utils::Image> slices;
  {
    std::lock_guard lock(device_.group.mutex);
    // The entire level is read back and cropped afterwards on the CPU, so a small rectangle costs
    // as much transfer as a full one. The scope ends the lock before the cropping starts.
    slices = TextureTransfer(native.get(), device_.native_device(), device_.group.context.get(), &device_.staging)
                 .read(view.level);
  }
  ImageList out;
  for (std::uint32_t layer = offset.layer; layer < offset.layer + count; ++layer) {
    const utils::Image& slice = vector_at(slices, layer);
    // `offset` and the size are in pixels of the level that was read, not of the base level; a
    // rectangle that leaves the slice throws std::out_of_range. Layer 2 with count 3 returns
    // layers 2, 3 and 4.
    out.push_back(std::make_unique<utils::Image>(sub_image(slice, offset.x, offset.y, width, height)));
  }
  return out;
}

void ImmediateContextImpl::update_texture(const std::shared_ptr<Texture>& texture, const utils::Image& image) {
  // Must come before the native handle is fetched: a resize can put another native texture behind
  // the same id, and a handle taken earlier would send the upload to the old one.
  tex_utils::reallocate_if_resized(device_.native_device(), device_.textures, texture->id, image.meta);
  const com_ptr<ID3D11Texture2D> native = device_.textures.native(texture->id);
  std::lock_guard lock(device_.group.mutex);
  TextureTransfer(native.get(), device_.native_device(), device_.group.context.get(), &device_.staging).upload(image);
}

void ImmediateContextImpl::update_cube_texture(const std::shared_ptr<Texture>& texture,
                                               const std::vector<utils::Image>& faces) {
  // The first face's description decides the size for the whole cube. An empty list throws
  // std::out_of_range from at(0), before the texture is touched.
  tex_utils::reallocate_if_resized(device_.native_device(), device_.textures, texture->id, faces.at(0).meta);
  const com_ptr<ID3D11Texture2D> native = device_.textures.native(texture->id);
  std::lock_guard lock(device_.group.mutex);
  TextureTransfer(native.get(), device_.native_device(), device_.group.context.get(), &device_.staging)
      .upload_cube(faces);
}

void ImmediateContextImpl::draw_mesh_range(const std::uint32_t&, std::uint32_t, std::uint32_t) {
  get_device_logger()->error("Immediate Context Mesh Draw not Implemented");
}

void ImmediateContextImpl::draw_mesh(const std::uint32_t&) {
  get_device_logger()->error("Immediate Context Mesh Draw not Implemented");
}

std::optional<std::uint32_t> ImmediateContextImpl::try_draw_mesh(const std::uint32_t& mesh) {
  draw_mesh(mesh);
  return std::nullopt;
}

void ImmediateContextImpl::set_scissor(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  get_device_logger()->error("Immediate Context Set Scissor not implemented");
}

void ImmediateContextImpl::custom_task(const std::function<void()>&) {
  get_device_logger()->error("GL Custom Task not Implemented");
}

// Looks the mesh up (unknown ids throw before anything changes), then calls
// `f(element, components, transfer)` for a known element type; others do nothing.
template <class F>
void ImmediateContextImpl::with_points(std::uint32_t mesh, std::uint32_t kind, std::uint32_t component_size,
                                       std::uint32_t element_size, F&& f) {
  device_.meshes.entry(mesh);
  // Components per element: 12 bytes of 4-byte components give 3. A component size of 0 gives 0
  // instead of a division by zero.
  const std::uint32_t n = component_size ? element_size / component_size : 0;
  BufferTransfer transfer(device_.group, device_.meshes);
  // `zero` is there for its type: the callbacks name the element type as decltype(zero) and build
  // the matching vector type from it. No lock is taken here; the transfer is given the device
  // group, which holds the mutex.
  visit_point_type(kind, n, [&](auto zero) { f(zero, n, transfer); });
}

void ImmediateContextImpl::update_attribute(const std::uint32_t& mesh, std::any data, std::uint32_t kind,
                                            std::uint32_t component_size, std::uint32_t element_size,
                                            std::uint32_t location) {
  with_points(mesh, kind, component_size, element_size, [&](auto zero, std::uint32_t n, BufferTransfer& transfer) {
    using V = std::vector<decltype(zero)>;
    // The std::any must hold a pointer to a const vector of exactly the selected element type.
    // any_cast does no conversions, so a pointer to a non-const vector throws std::bad_any_cast.
    // The vector is not copied here and has to outlive the call.
    const V& points = *std::any_cast<const V*>(data);
    // The size is passed in bytes: 5 points of 12 bytes are 60.
    transfer.write_attribute_buffer(mesh, points.data(), static_cast<std::uint32_t>(points.size() * sizeof(zero)), n,
                                    location);
  });
}

void ImmediateContextImpl::update_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                                          std::uint32_t element_size) {
  // Indices take the same path as attributes with the kind fixed at 1. The element size sets how
  // many are grouped: 12 bytes of 4-byte components pass n = 3.
  with_points(mesh, 1, component_size, element_size, [&](auto zero, std::uint32_t n, BufferTransfer& transfer) {
    using V = std::vector<decltype(zero)>;
    const V& indices = *std::any_cast<const V*>(data);
    transfer.write_index_buffer(mesh, indices.data(), static_cast<std::uint32_t>(indices.size() * sizeof(zero)), n);
  });
}

void ImmediateContextImpl::read_attribute(const std::uint32_t& mesh, std::any destination, std::uint32_t kind,
                                          std::uint32_t component_size, std::uint32_t element_size,
                                          std::uint32_t location) {
  with_points(mesh, kind, component_size, element_size, [&](auto zero, std::uint32_t, BufferTransfer& transfer) {
    // Reading needs a pointer to a non-const vector, the reverse of update_attribute. For an
    // element type that is not known the callback does not run and the destination keeps its
    // contents.
    transfer.read_attribute_buffer(mesh, *std::any_cast<std::vector<decltype(zero)>*>(destination), location);
  });
}

void ImmediateContextImpl::read_indices(const std::uint32_t& mesh, std::any destination, std::uint32_t component_size,
                                        std::uint32_t element_size) {
  with_points(mesh, 1, component_size, element_size, [&](auto zero, std::uint32_t, BufferTransfer& transfer) {
    transfer.read_index_buffer(mesh, *std::any_cast<std::vector<decltype(zero)>*>(destination));
  });
}

} // namespace ostrel::backend
