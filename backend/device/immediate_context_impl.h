/*
 * Serves the `IDeviceContext<0>` interface by way of the one `DeviceDX11` it was built on.
 * Creation calls hand back shared handles, while later sampler and mesh calls name their target by
 * a number, so a caller needs both: the handle to keep the resource and the id to address it.
 * Pixels travel as images, and mesh data as `std::any` with numbers that describe its layout. The
 * binding calls can be made but have no effect here.
 */
#pragma once
// The immediate context: uploads, read-backs, copies and mesh data done at
// once under the device mutex, plus resource creation. Holds no state; any
// thread, any number of copies. Drawing is not supported here (logged).
#include "backend/device/device_context.h"

namespace ostrel::backend {

// A forward declaration is enough for the reference member, and it keeps the device's own header
// out of every includer.
class DeviceDX11;

class ImmediateContextImpl : public IDeviceContext<0> {
public:
  explicit ImmediateContextImpl(DeviceDX11& device) : device_(device) {}

  // internal::ImmediateCtx
  std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc) override;
  void update_sampler(std::uint32_t id, const SamplerDesc& desc) override;
  std::uint32_t index_count(std::uint32_t mesh) override;
  std::uint32_t primitive_count(std::uint32_t mesh) override;
  // The handle, not the id, keeps a mesh registered: `MeshManager` erases the entry when the last
  // handle goes, and look-ups by that id then throw.
  std::shared_ptr<Mesh> create_mesh(Mesh::DrawMode mode) override;
  std::shared_ptr<Texture> create_texture(const std::string& name, const TextureDesc& desc,
                                          bool render_target_only) override;
  std::shared_ptr<Shader> create_shader(const std::string& name, const ShaderDesc& desc) override;
  std::shared_ptr<GraphicsPipeline> create_pipeline(const PipelineDesc& desc) override;
  std::shared_ptr<IDescriptorSet> create_descriptor_set() override;

  // IDeviceContext<0>
  ImageList read_image_view(const ImageView& view) override;
  bool copy_image_view(const ImageView& source, const ImageView& destination) override;
  // Crops layers of a 2D texture; a rectangle outside the level: std::out_of_range.
  ImageList read_sub_texture(const ImageView& view, Offset3 offset, std::uint32_t width, std::uint32_t height,
                             std::uint32_t count) override;
  void update_cube_texture(const std::shared_ptr<Texture>& texture, const std::vector<utils::Image>& faces) override;
  void update_texture(const std::shared_ptr<Texture>& texture, const utils::Image& image) override;
  // The four empty overrides satisfy the interface and ignore their arguments, so nothing set
  // through them is remembered for a later call.
  void set_uniform(std::any) override {}
  void active_texture(std::uint32_t, const std::shared_ptr<Texture>&) override {}
  void bind_sampler(std::uint32_t, const std::shared_ptr<Sampler>&) override {}
  void bind_descriptor_set(std::int32_t, const std::shared_ptr<IDescriptorSet>&) override {}
  void draw_mesh_range(const std::uint32_t& mesh, std::uint32_t first_index, std::uint32_t count) override;
  void draw_mesh(const std::uint32_t& mesh) override;
  std::optional<std::uint32_t> try_draw_mesh(const std::uint32_t& mesh) override;
  void set_scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  void custom_task(const std::function<void()>& task) override;
  // `std::any` does no conversion: what is taken out must have exactly the type that was put in. A
  // vector of another element type does not match, even when its bytes are the same.
  void update_attribute(const std::uint32_t& mesh, std::any data, std::uint32_t kind, std::uint32_t component_size,
                        std::uint32_t element_size, std::uint32_t location) override;
  void update_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                      std::uint32_t element_size) override;
  void read_attribute(const std::uint32_t& mesh, std::any destination, std::uint32_t kind, std::uint32_t component_size,
                      std::uint32_t element_size, std::uint32_t location) override;
  void read_indices(const std::uint32_t& mesh, std::any destination, std::uint32_t component_size,
                    std::uint32_t element_size) override;

private:
  // Declared without a body, so a call can only be instantiated in a source file that also sees
  // the definition.
  template <class F>
  void with_points(std::uint32_t mesh, std::uint32_t kind, std::uint32_t component_size, std::uint32_t element_size,
                   F&& f);

  // A plain reference: the device must outlive this context and each copy of it. It also means
  // contexts can be copied but not assigned.
  DeviceDX11& device_;
};

} // namespace ostrel::backend
