/*
 * Turns ImGui's draw data into device work: it uploads the font atlas as a texture, converts each
 * draw list of a frame into a mesh and records a scissored draw for each command that reaches the
 * framebuffer. Meshes are filled through MeshCache's own immediate context, while the draws go to
 * the context the caller passes. Texture ids travel through ImGui as ImTextureID and are cast back
 * when drawing. The fonts have to be created first, because the sampler made then serves every
 * command.
 */
#include "backend/passes/imgui_backend.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>

#include <imgui.h>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/map_at.h"

namespace ostrel::imgui {

namespace {

using namespace ostrel::backend;

constexpr std::uint32_t kProjectionRegister = 0;
constexpr std::int32_t kTextureRegister = 0;
constexpr std::uint32_t kSamplerRegister = 1;
constexpr std::int32_t kPixelSetIndex = 0;
constexpr std::int32_t kVertexSetIndex = 1;

std::shared_ptr<IDescriptorSet> make_set(IDeviceContext<0>& context, std::int32_t stage) {
  auto set = context.create_descriptor_set();
  set->set_use_base_slot(false);
  set->set_stages({stage});
  return set;
}

// The atlas files are a by-product; a failed write must not stop the pass.
void write_png_quietly(const char* path, const utils::Image& image) {
  try {
    utils::write_png(path, image);
  } catch (const std::exception&) {
  }
}

} // namespace

TextureBinder::TextureBinder(IDeviceContext<0>& context)
    : vertex_set(make_set(context, vertex_stage)), pixel_set(make_set(context, pixel_stage)) {}

MeshCache::MeshCache(Device& device) : context_(device.create_immediate_context()) {}

std::shared_ptr<Mesh> MeshCache::get_mesh(std::int32_t key, std::size_t index) const {
  return vector_at(map_at(meshes_, key), index);
}

// Grows the key's list until `index` exists, so index 2 on a list of one mesh adds two; an
// existing mesh comes back untouched. The reference survives later growth, since the list holds
// shared pointers and not the meshes themselves.
Mesh& MeshCache::ensure(std::int32_t key, std::size_t index) {
  std::vector<std::shared_ptr<Mesh>>& list = meshes_[key];
  while (list.size() <= index) {
    list.push_back(context_->create_mesh(Mesh::draw_mode_std::triangles));
  }
  return *list[index];
}

void MeshCache::update_indices(std::int32_t key, std::size_t index, std::span<const Triangle> triangles) {
  const Mesh& mesh = ensure(key, index);
  const std::vector<Triangle> data(triangles.begin(), triangles.end());
  context_->update_indices(mesh.id, &data, 4, 12);
}

void MeshCache::update_vertices(std::int32_t key, std::size_t index, std::span<const Float2> positions,
                                std::span<const Float4> colours, std::span<const Float2> uvs) {
  const Mesh& mesh = ensure(key, index);
  const std::vector<Float2> position_data(positions.begin(), positions.end());
  const std::vector<Float4> colour_data(colours.begin(), colours.end());
  const std::vector<Float2> uv_data(uvs.begin(), uvs.end());
  context_->update_attribute(mesh.id, &position_data, 0, 4, 8, 0);
  context_->update_attribute(mesh.id, &colour_data, 0, 4, 16, 1);
  context_->update_attribute(mesh.id, &uv_data, 0, 4, 8, 3);
}

// Flips y, so the top edge of the display lands at +1 in clip space. For DisplayPos (0, 0) and
// DisplaySize (200, 100) the scales are 0.01 and -0.02 and the offsets -1 and 1: (0, 0) goes to
// (-1, 1) and (200, 100) to (1, -1). A zero width or height would divide by zero; render_draw_data
// returns before that.
std::array<float, 16> display_projection(const ImDrawData& draw_data) {
  const float l = draw_data.DisplayPos.x;
  const float r = l + draw_data.DisplaySize.x;
  const float t = draw_data.DisplayPos.y;
  const float b = t + draw_data.DisplaySize.y;
  return {
      2.0f / (r - l),
      0.0f,
      0.0f,
      0.0f, //
      0.0f,
      2.0f / (t - b),
      0.0f,
      0.0f, //
      0.0f,
      0.0f,
      -1.0f,
      0.0f, //
      (r + l) / (l - r),
      (t + b) / (b - t),
      0.0f,
      1.0f,
  };
}

std::optional<std::array<std::int32_t, 4>> clip_scissor(const ImDrawData& draw_data, const std::array<float, 4>& clip,
                                                        float framebuffer_width, float framebuffer_height) {
  const ImVec2 origin = draw_data.DisplayPos;
  const ImVec2 scale = draw_data.FramebufferScale;
  // Shifts by the display origin, then scales to pixels: with origin (0, 0) and scale 2, the clip
  // {10, 20, 110, 70} gets the corners (20, 40) and (220, 140) and is returned as {20, 40, 200,
  // 100}.
  const float x1 = (clip[0] - origin.x) * scale.x;
  const float y1 = (clip[1] - origin.y) * scale.y;
  const float x2 = (clip[2] - origin.x) * scale.x;
  const float y2 = (clip[3] - origin.y) * scale.y;
  // The negated form also rejects NaN corners, for which the comparisons are false. A partly
  // overlapping rectangle passes unclamped: x1 = -5 and x2 = 15 give x = -5 and width 20.
  if (!(x1 < framebuffer_width && y1 < framebuffer_height && x2 >= 0.0f && y2 >= 0.0f)) {
    return std::nullopt;
  }
  return std::array<std::int32_t, 4>{static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1),
                                     static_cast<std::int32_t>(x2 - x1), static_cast<std::int32_t>(y2 - y1)};
}

BackendImpl::BackendImpl(Device& device) : device_(&device), meshes_(device) {}

std::pair<std::shared_ptr<Texture>, std::shared_ptr<Sampler>> BackendImpl::create_fonts_texture() {
  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererUserData = this;
  io.BackendRendererName = "Ostrel_ImGui_Impl";
  // With no flags announced, ImGui leaves a command's VtxOffset at 0. The drawing relies on this,
  // as it passes on only IdxOffset and ElemCount.
  io.BackendFlags = 0;

  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  const utils::ImgSize size{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)};
  utils::Image image(size, utils::pixel::rgba8);
  std::copy_n(pixels, std::min<std::size_t>(image.data.size(), static_cast<std::size_t>(width) * height * 4),
              image.data.begin());

  const std::shared_ptr<IDeviceContext<0>> context = device_->create_immediate_context();
  TextureDesc desc;
  desc.generate_mips = 1;
  desc.meta = utils::ImageMetaData(size, utils::pixel::rgba8, {});
  desc.target = texture::target_type::texture_2D;
  desc.samples = texture::sample_bits::one;
  auto texture = context->create_texture("Font Texture", desc, false);
  context->update_texture(texture, image);
  write_png_quietly("Font_img.png", image);

  font_sampler_ = context->create_sampler(SamplerDesc{});
  font_texture_ = texture;
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture_->id)));

  const ImageList read_back = context->read_image_view(vector_at(font_texture_->views, 0));
  // Only the file write is quiet: the read-back and the lookup of its first image run outside the
  // try block, so their exceptions reach the caller.
  write_png_quietly("Font_img_2.png", *vector_at(read_back, 0));
  return {font_texture_, font_sampler_};
}

void BackendImpl::render_draw_data(TextureBinder& binder, IDeviceContext<1>& context) {
  if (const ImDrawData* draw_data = ImGui::GetDrawData()) {
    render_draw_data(*draw_data, binder, context);
  }
}

void BackendImpl::render_draw_data(const ImDrawData& draw_data, TextureBinder& binder, IDeviceContext<1>& context) {
  // The cast to int drops partial pixels, so a width of 800.5 at scale 1.5 gives 1200. A display
  // without area comes out as 0 and records nothing.
  const auto fb_width = static_cast<float>(static_cast<int>(draw_data.DisplaySize.x * draw_data.FramebufferScale.x));
  const auto fb_height = static_cast<float>(static_cast<int>(draw_data.DisplaySize.y * draw_data.FramebufferScale.y));
  if (fb_width < 1.0f || fb_height < 1.0f) {
    return;
  }
  const std::array<float, 16> projection = display_projection(draw_data);
  binder.vertex_set->set_buffer(kProjectionRegister, std::as_bytes(std::span(projection)));
  context.bind_descriptor_set(kVertexSetIndex, binder.vertex_set);

  std::vector<Triangle> triangles;
  std::vector<Float2> positions;
  std::vector<Float4> colours;
  std::vector<Float2> uvs;
  for (int n = 0; n < draw_data.CmdListsCount; ++n) {
    const ImDrawList& list = *draw_data.CmdLists[n];
    triangles.clear();
    // Stops before an incomplete last triangle: with 7 indices, i takes 0 and 3, and index 6 is
    // dropped. Triangles keep the buffer's order, so a command's IdxOffset still counts correctly
    // into the uploaded mesh.
    for (int i = 0; i + 2 < list.IdxBuffer.Size; i += 3) {
      triangles.push_back({list.IdxBuffer[i], list.IdxBuffer[i + 1], list.IdxBuffer[i + 2]});
    }
    positions.clear();
    colours.clear();
    uvs.clear();
    for (const ImDrawVert& vertex : list.VtxBuffer) {
      positions.push_back({vertex.pos.x, vertex.pos.y});
      const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(vertex.col);
      colours.push_back({colour.x, colour.y, colour.z, colour.w});
      uvs.push_back({vertex.uv.x, vertex.uv.y});
    }
    // Each draw list has its own mesh: the draws are only recorded here, so with a shared mesh the
    // next list's upload would replace the data of draws that have not run yet.
    const std::int32_t key = n;
    meshes_.update_indices(key, 0, triangles);
    meshes_.update_vertices(key, 0, positions, colours, uvs);

    for (const ImDrawCmd& command : list.CmdBuffer) {
      // Set and bound again for each command, since commands of one list may name different
      // textures.
      binder.pixel_set->set_texture(kTextureRegister,
                                    static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(command.TextureId)));
      binder.pixel_set->set_sampler(kSamplerRegister, font_sampler_);
      context.bind_descriptor_set(kPixelSetIndex, binder.pixel_set);
      const std::shared_ptr<Mesh> mesh = meshes_.get_mesh(key, 0);
      const ImVec4& clip = command.ClipRect;
      if (const auto scissor = clip_scissor(draw_data, {clip.x, clip.y, clip.z, clip.w}, fb_width, fb_height)) {
        const auto& [x, y, w, h] = *scissor;
        context.set_scissor(x, y, w, h);
        context.draw_mesh_range(mesh->id, command.IdxOffset, command.ElemCount);
      }
    }
  }
}

} // namespace ostrel::imgui
