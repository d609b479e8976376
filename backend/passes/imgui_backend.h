#pragma once
// The renderer half of the user interface's ImGui back end: the font atlas texture, one mesh per
// draw list refilled every frame, and the draw calls of one frame's draw data.
//
// Thread rules: main thread only. Meshes are filled through the immediate context while the
// draws are recorded on the pass's deferred context, so the previous frame's pass must have run
// before the next recording.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

struct ImDrawData;

namespace ostrel::backend {
class Device;
class IDescriptorSet;
class Mesh;
class Sampler;
class Texture;
template <int N> class IDeviceContext;
} // namespace ostrel::backend

namespace ostrel::imgui {

// The vertex-stage set (projection in constant register 0) and the pixel-stage set (texture in
// register 0, sampler in register 1), both at absolute registers.
class TextureBinder {
public:
  explicit TextureBinder(backend::IDeviceContext<0>& context);

  std::shared_ptr<backend::IDescriptorSet> vertex_set;
  std::shared_ptr<backend::IDescriptorSet> pixel_set;
};

using Float2 = std::array<float, 2>;
using Float4 = std::array<float, 4>;
using Triangle = std::array<std::uint32_t, 3>;

// Meshes by draw-list slot; created once, refilled through the immediate context.
class MeshCache {
public:
  explicit MeshCache(backend::Device& device);

  // Std::out_of_range when the slot was never filled.
  std::shared_ptr<backend::Mesh> get_mesh(std::int32_t key, std::size_t index) const;
  void update_indices(std::int32_t key, std::size_t index, std::span<const Triangle> triangles);
  void update_vertices(std::int32_t key, std::size_t index, std::span<const Float2> positions,
                       std::span<const Float4> colours, std::span<const Float2> uvs);
  std::size_t size() const { return meshes_.size(); }

private:
  backend::Mesh& ensure(std::int32_t key, std::size_t index);

  std::shared_ptr<backend::IDeviceContext<0>> context_;
  std::map<std::int32_t, std::vector<std::shared_ptr<backend::Mesh>>> meshes_;
};

// The orthographic projection of the display rectangle, 16 floats as uploaded (four rows of
// four, for row vectors [x, y, 0, 1] on the left).
std::array<float, 16> display_projection(const ImDrawData& draw_data);

// A draw command's clip rectangle in framebuffer pixels as a scissor {x, y, width, height}, or
// none when it lies wholly outside the framebuffer.
std::optional<std::array<std::int32_t, 4>> clip_scissor(const ImDrawData& draw_data, const std::array<float, 4>& clip,
                                                        float framebuffer_width, float framebuffer_height);

class BackendImpl {
public:
  // `device` must outlive the back end.
  explicit BackendImpl(backend::Device& device);

  // Uploads the current context's font atlas, writes "Font_img.png" and "Font_img_2.png" (from
  // memory and from the GPU copy) into the working directory, and sets the atlas's texture id.
  std::pair<std::shared_ptr<backend::Texture>, std::shared_ptr<backend::Sampler>> create_fonts_texture();

  // Records the current context's draw data on `context`.
  void render_draw_data(TextureBinder& binder, backend::IDeviceContext<1>& context);
  void render_draw_data(const ImDrawData& draw_data, TextureBinder& binder, backend::IDeviceContext<1>& context);

  const MeshCache& meshes() const { return meshes_; }

private:
  backend::Device* device_;
  MeshCache meshes_;
  std::shared_ptr<backend::Texture> font_texture_;
  std::shared_ptr<backend::Sampler> font_sampler_;
};

} // namespace ostrel::imgui
