/*
 * Turns D3D11-style immediate and deferred context calls into Vulkan command recording. Setters
 * store bindings in `state_` and raise dirty flags; a draw runs prepare_draw(), which opens a
 * render pass if needed and records what the flags call for. Copies, updates and clears end the
 * pass first and place barriers around their commands. Commands go through rec() into the current
 * batch, which submit_batch() sends to the executor or FinishCommandList() wraps in a list.
 * Single-subresource clears are held back so that the next pass can take them as load operations.
 * No lock is taken here, so a context needs one caller at a time.
 */
#include "platform/gpu/d3d11_device_context.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <spdlog/spdlog.h>

namespace ostrel::platform {

// [SECTION] index: lifetime, input assembler, shader stages, rasterizer,
// output merger, clears, draws, copies and updates, maps, submission,
// recording helpers.

namespace {

VkPrimitiveTopology topology_of(D3D11_PRIMITIVE_TOPOLOGY t, bool& ok) {
  ok = true;
  switch (t) {
  case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
    return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
  case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
    return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
  case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
    return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
  case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
    return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
    return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  // Undefined, adjacency and patch topologies end here. `ok` is then false, update_pipeline()
  // skips the draw, and the value returned has no meaning.
  default:
    ok = false;
    return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  }
}

template <class T, std::size_t N>
bool assign_run(std::array<com_ptr<T>, N>& slots, UINT start, UINT count, T* const* items) {
  // Comparing `count` with N - start avoids the wrap that start + count could have. With N = 16,
  // start 14 and count 3, 3 > 2 refuses the run. Out of range gives the same false as "nothing
  // changed", so the caller leaves its dirty flag alone.
  if (start >= N || count > N - start)
    return false;
  bool changed = false;
  for (UINT i = 0; i < count; ++i) {
    // A null array unbinds the whole run, while a null entry unbinds just its own slot.
    T* item = items ? items[i] : nullptr;
    if (slots[start + i].get() != item) {
      slots[start + i] = com_ptr<T>::copy(item);
      changed = true;
    }
  }
  return changed;
}

// Subresources are numbered mip first, then layer: index = mip + layer * MipLevels. With 5 mips,
// index 12 is mip 2 of layer 2. MipLevels must hold the resolved count, since a 0 here would
// divide by zero.
UINT subresource_mip(const D3D11_TEXTURE2D_DESC& d, UINT sub) { return sub % d.MipLevels; }
UINT subresource_layer(const D3D11_TEXTURE2D_DESC& d, UINT sub) { return sub / d.MipLevels; }

// The whole of a buffer that is not renamed (storage, staging), for copies.
vk::BufferSlice whole(const std::shared_ptr<vk::VulkanBuffer>& b) {
  return {b, b->handle(), 0, b->size(), b->mapped()};
}

} // namespace

// [SECTION] lifetime

ID3D11DeviceContext::ID3D11DeviceContext(ID3D11Device* device, D3D11_DEVICE_CONTEXT_TYPE type)
    : device_(device), type_(type) {
  // The immediate context forwards its reference count to the device, so a reference held here
  // would be one on itself and the device could never reach zero. A deferred context has a count
  // of its own and must keep the device alive.
  if (type == D3D11_DEVICE_CONTEXT_DEFERRED)
    device_ref_ = com_ptr<ID3D11Device>::copy(device);
}

// References to the immediate context and to its device are one count: either pointer keeps both
// alive, and the last Release through either ends both.
ULONG ID3D11DeviceContext::AddRef() {
  return type_ == D3D11_DEVICE_CONTEXT_IMMEDIATE ? device_->AddRef() : IUnknown::AddRef();
}

ULONG ID3D11DeviceContext::Release() {
  return type_ == D3D11_DEVICE_CONTEXT_IMMEDIATE ? device_->Release() : IUnknown::Release();
}

void ID3D11DeviceContext::GetDevice(ID3D11Device** device) {
  // The caller receives a reference of its own and has to release it.
  device_->AddRef();
  *device = device_;
}

// [SECTION] input assembler

void ID3D11DeviceContext::IASetInputLayout(ID3D11InputLayout* layout) {
  if (state_.layout.get() == layout)
    return;
  state_.layout = com_ptr<ID3D11InputLayout>::copy(layout);
  // The layout is part of the pipeline key, so a change means looking the pipeline up again at the
  // next draw. Nothing is recorded at this point.
  pipeline_dirty_ = true;
}

void ID3D11DeviceContext::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                             const UINT* offsets) {
  if (start >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT || count > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT - start)
    return;
  // Rebinding what is bound already records nothing: the driver redoes its
  // vertex state per bind, and callers rebind per draw. A renamed buffer is
  // always rebound, as another context may have moved it since.
  bool changed = false;
  for (UINT i = 0; i < count; ++i) {
    ID3D11Buffer* b = buffers ? buffers[i] : nullptr;
    // A buffer made without the vertex bind flag is treated as null, which empties its slot and
    // lets the rest of the call go on. Constant buffers differ: there, one wrong buffer drops the
    // whole call.
    if (b && !(b->desc().BindFlags & D3D11_BIND_VERTEX_BUFFER))
      b = nullptr;
    const UINT stride = strides ? strides[i] : 0, offset = offsets ? offsets[i] : 0;
    // A slot is left alone when buffer, stride and offset all match and the buffer cannot have
    // moved. Binding the same static buffer with stride 32 and offset 0 before every draw
    // therefore costs one bind per pass, not one per draw.
    if (state_.vertex_buffers[start + i].get() == b && (!b || !b->renamed()) && state_.strides[start + i] == stride &&
        state_.offsets[start + i] == offset)
      continue;
    state_.vertex_buffers[start + i] = com_ptr<ID3D11Buffer>::copy(b);
    state_.strides[start + i] = stride;
    state_.offsets[start + i] = offset;
    changed = true;
  }
  if (changed)
    vertex_dirty_ = true;
}

void ID3D11DeviceContext::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  // A buffer without the index flag, or a format other than 16 or 32 bit, drops the call and
  // leaves the previous binding in place. A null buffer is accepted with any format and unbinds.
  if (buffer && (!(buffer->desc().BindFlags & D3D11_BIND_INDEX_BUFFER) ||
                 (format != DXGI_FORMAT_R32_UINT && format != DXGI_FORMAT_R16_UINT)))
    return;
  // The same rule as for vertex buffers: a renamed buffer is bound again even if the pointer is
  // unchanged, because its current slice may be a different one.
  if (state_.index_buffer.get() == buffer && (!buffer || !buffer->renamed()) && state_.index_format == format &&
      state_.index_offset == offset)
    return;
  state_.index_buffer = com_ptr<ID3D11Buffer>::copy(buffer);
  state_.index_format = format;
  state_.index_offset = offset;
  index_dirty_ = true;
}

void ID3D11DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  if (state_.topology == topology)
    return;
  state_.topology = topology;
  pipeline_dirty_ = true;
}

// [SECTION] shader stages

void ID3D11DeviceContext::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
  if (state_.vs.get() == shader)
    return;
  state_.vs = com_ptr<ID3D11VertexShader>::copy(shader);
  pipeline_dirty_ = true;
}

void ID3D11DeviceContext::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
  if (state_.ps.get() == shader)
    return;
  state_.ps = com_ptr<ID3D11PixelShader>::copy(shader);
  pipeline_dirty_ = true;
}

void ID3D11DeviceContext::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) {
  if (state_.gs.get() == shader)
    return;
  state_.gs = com_ptr<ID3D11GeometryShader>::copy(shader);
  pipeline_dirty_ = true;
}

// The bind flags of the whole run are checked before a slot is touched, so a call is applied in
// full or not at all.
void ID3D11DeviceContext::set_buffers(Stage stage, UINT start, UINT count, ID3D11Buffer* const* buffers) {
  if (buffers)
    for (UINT i = 0; i < count; ++i)
      if (buffers[i] && !(buffers[i]->desc().BindFlags & D3D11_BIND_CONSTANT_BUFFER))
        return;
  // Constant buffers, views and samplers share one flag, because push_descriptors() writes the
  // complete set for the pipeline whichever of them changed.
  if (assign_run(state_.stages[stage].buffers, start, count, buffers))
    descriptors_dirty_ = true;
}

void ID3D11DeviceContext::set_views(Stage stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  if (assign_run(state_.stages[stage].views, start, count, views))
    descriptors_dirty_ = true;
}

void ID3D11DeviceContext::set_samplers(Stage stage, UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  if (assign_run(state_.stages[stage].samplers, start, count, samplers))
    descriptors_dirty_ = true;
}

void ID3D11DeviceContext::VSSetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) { set_buffers(kVS, s, n, b); }
void ID3D11DeviceContext::PSSetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) { set_buffers(kPS, s, n, b); }
void ID3D11DeviceContext::GSSetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) { set_buffers(kGS, s, n, b); }
void ID3D11DeviceContext::VSSetShaderResources(UINT s, UINT n, ID3D11ShaderResourceView* const* v) {
  set_views(kVS, s, n, v);
}
void ID3D11DeviceContext::PSSetShaderResources(UINT s, UINT n, ID3D11ShaderResourceView* const* v) {
  set_views(kPS, s, n, v);
}
void ID3D11DeviceContext::GSSetShaderResources(UINT s, UINT n, ID3D11ShaderResourceView* const* v) {
  set_views(kGS, s, n, v);
}
void ID3D11DeviceContext::VSSetSamplers(UINT s, UINT n, ID3D11SamplerState* const* p) { set_samplers(kVS, s, n, p); }
void ID3D11DeviceContext::PSSetSamplers(UINT s, UINT n, ID3D11SamplerState* const* p) { set_samplers(kPS, s, n, p); }
void ID3D11DeviceContext::GSSetSamplers(UINT s, UINT n, ID3D11SamplerState* const* p) { set_samplers(kGS, s, n, p); }

// [SECTION] rasterizer

void ID3D11DeviceContext::RSSetState(ID3D11RasterizerState* state) {
  if (state_.raster.get() == state)
    return;
  state_.raster = com_ptr<ID3D11RasterizerState>::copy(state);
  // The viewports flag goes up as well because update_viewports() reads ScissorEnable from this
  // state. Without it, switching scissoring on or off would leave the old rectangles in force.
  pipeline_dirty_ = viewports_dirty_ = true;
}

void ID3D11DeviceContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  // A count of 0 is valid, even with a null pointer, and empties the list. update_viewports() then
  // uses one viewport covering the whole target.
  if (count > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (count && !viewports))
    return;
  state_.viewports.assign(viewports, viewports + count);
  viewports_dirty_ = true;
}

void ID3D11DeviceContext::RSSetScissorRects(UINT count, const D3D11_RECT* rects) {
  if (count > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (count && !rects))
    return;
  // The rectangles are stored even while scissoring is off. They take effect once a rasterizer
  // state with ScissorEnable is bound.
  state_.scissors.assign(rects, rects + count);
  scissors_dirty_ = true;
}

// [SECTION] output merger

void ID3D11DeviceContext::OMSetBlendState(ID3D11BlendState* state, const FLOAT blend_factor[4], UINT sample_mask) {
  // A null blend factor stands for 1 in all four channels.
  std::array<FLOAT, 4> factor{1, 1, 1, 1};
  if (blend_factor)
    std::copy(blend_factor, blend_factor + 4, factor.begin());
  if (state_.blend.get() != state)
    pipeline_dirty_ = true;
  state_.blend = com_ptr<ID3D11BlendState>::copy(state);
  // The factor is dynamic state and not in the pipeline key, so changing it alone costs one small
  // command and no pipeline lookup.
  if (factor != state_.blend_factor)
    dynamic_dirty_ = true;
  state_.blend_factor = factor;
  state_.sample_mask = sample_mask;
}

void ID3D11DeviceContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencil_ref) {
  if (state_.depth.get() != state)
    pipeline_dirty_ = true;
  state_.depth = com_ptr<ID3D11DepthStencilState>::copy(state);
  // Like the blend factor, the stencil reference is set dynamically, so a new reference with the
  // same state object keeps the pipeline.
  if (stencil_ref != state_.stencil_ref)
    dynamic_dirty_ = true;
  state_.stencil_ref = stencil_ref;
}

void ID3D11DeviceContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                             ID3D11DepthStencilView* depth) {
  if (count > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT)
    return;
  // The new set is compared in full before anything is stored, since a change costs a new render
  // pass. Slots from `count` upward count as null: binding one target where two were bound is a
  // change, and slot 1 is emptied.
  bool changed = state_.depth_target.get() != depth;
  for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
    ID3D11RenderTargetView* v = i < count && views ? views[i] : nullptr;
    changed = changed || state_.targets[i].get() != v;
  }
  if (!changed)
    return;
  for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i)
    state_.targets[i] = com_ptr<ID3D11RenderTargetView>::copy(i < count && views ? views[i] : nullptr);
  state_.depth_target = com_ptr<ID3D11DepthStencilView>::copy(depth);
  // Target formats and sample count are in the pipeline key, and the default viewport is sized to
  // the target, so both follow a change of targets. The open pass is not ended here; the next draw
  // or copy does that.
  targets_dirty_ = pipeline_dirty_ = viewports_dirty_ = true;
}

// [SECTION] clears

void ID3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
  if (!view || !color)
    return;
  VkClearValue value{};
  std::memcpy(value.color.float32, color, sizeof(value.color.float32));
  clear_view(view->view(), VK_IMAGE_ASPECT_COLOR_BIT, value);
}

void ID3D11DeviceContext::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) {
  if (!view)
    return;
  const auto& v = view->view();
  VkImageAspectFlags aspects = 0;
  if (flags & D3D11_CLEAR_DEPTH)
    aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
  // The stencil bit survives only if the image has a stencil aspect. A stencil-only clear of a
  // depth-only image thus ends with no aspects and does nothing.
  if (flags & D3D11_CLEAR_STENCIL)
    aspects |= v->image()->info().aspects & VK_IMAGE_ASPECT_STENCIL_BIT;
  if (!aspects)
    return;
  VkClearValue value{};
  // Vulkan expects a clear depth within 0 to 1, so 1.5 is cleared as 1.
  value.depthStencil = {std::clamp(depth, 0.0f, 1.0f), stencil};
  clear_view(v, aspects, value);
}

void ID3D11DeviceContext::clear_view(const std::shared_ptr<vk::VulkanImageView>& view, VkImageAspectFlags aspects,
                                     const VkClearValue& value) {
  // The pass is closed before a clear is held, which keeps a rule that rec() relies on: no clear
  // is pending while a pass is open. Otherwise the next draw's rec() would try to record a clear
  // inside the pass.
  batch();
  end_rendering();
  const PendingClear clear{view, aspects, value};
  // A view of several mips or layers is cleared at once. A pass works on one mip and on the
  // smallest layer count among its targets, so it might not cover such a view. Clears held earlier
  // still come first, because rec() records them.
  if (view->range().levelCount != 1 || view->range().layerCount != 1) {
    record_clear(clear);
    return;
  }
  // The test asks whether the held clear has aspects the new one lacks. Held depth followed by
  // depth and stencil is simply replaced. Held depth and stencil followed by depth alone is not,
  // since the stencil clear would be lost.
  for (auto held = pending_clears_.begin(); held != pending_clears_.end(); ++held)
    if (held->view == view) {
      // A later clear of the same aspects wins; of other aspects, both apply, the earlier first.
      if ((held->aspects & ~aspects) == 0) {
        *held = clear;
        return;
      }
      // The entry is copied and erased before recording, because record_clear() goes through
      // rec(), which records whatever is still pending and would repeat this clear. That also
      // empties the vector and invalidates the iterator, so the loop has to stop here.
      const PendingClear earlier = *held;
      pending_clears_.erase(held);
      record_clear(earlier);
      break;
    }
  pending_clears_.push_back(clear);
}

// Must run outside a render pass. The barriers order the clear against work before and after it in
// the batch.
void ID3D11DeviceContext::record_clear(const PendingClear& clear) {
  barrier();
  rec().clear(clear.view, clear.aspects, clear.value);
  barrier();
}

void ID3D11DeviceContext::record_pending_clears() {
  // Taken first: recording goes through rec(), which comes back here.
  std::vector<PendingClear> held = std::move(pending_clears_);
  // A moved-from vector is valid but has no promised contents. Clearing it makes sure that the
  // nested rec() finds nothing pending, which is what stops the recursion.
  pending_clears_.clear();
  for (const PendingClear& clear : held)
    record_clear(clear);
}

// Hands a held clear over to the pass about to begin and removes it from the list. The match is by
// view object, not by image, so a clear made through another view of the same image stays held and
// is recorded before the pass.
std::optional<ID3D11DeviceContext::PendingClear> ID3D11DeviceContext::take_clear(const vk::VulkanImageView& view,
                                                                                 VkExtent2D extent) {
  for (auto it = pending_clears_.begin(); it != pending_clears_.end(); ++it) {
    if (it->view.get() != &view)
      continue;
    const vk::ImageInfo& info = view.image()->info();
    // The extent is the smallest among the pass's targets. A 256x256 view at mip 2 measures 64x64
    // and matches only that extent. A 256x256 color target beside a 128x128 depth target gives
    // 128x128, so its clear stays held and is recorded separately over the full size.
    const std::uint32_t mip = view.range().baseMipLevel;
    // A render pass clears its render area only: the view must not be larger.
    if (std::max(1u, info.width >> mip) != extent.width || std::max(1u, info.height >> mip) != extent.height)
      return std::nullopt;
    PendingClear clear = *it;
    pending_clears_.erase(it);
    return clear;
  }
  return std::nullopt;
}

// [SECTION] draws

void ID3D11DeviceContext::Draw(UINT vertex_count, UINT start_vertex) {
  DrawInstanced(vertex_count, 1, start_vertex, 0);
}

void ID3D11DeviceContext::DrawIndexed(UINT index_count, UINT start_index, INT base_vertex) {
  DrawIndexedInstanced(index_count, 1, start_index, base_vertex, 0);
}

void ID3D11DeviceContext::DrawInstanced(UINT vertex_count, UINT instance_count, UINT start_vertex,
                                        UINT start_instance) {
  // Empty draws leave before prepare_draw(), so they open no pass and are not counted as skipped.
  if (vertex_count == 0 || instance_count == 0 || !prepare_draw())
    return;
  rec().draw(vertex_count, instance_count, start_vertex, start_instance);
}

void ID3D11DeviceContext::DrawIndexedInstanced(UINT index_count, UINT instance_count, UINT start_index, INT base_vertex,
                                               UINT start_instance) {
  if (index_count == 0 || instance_count == 0)
    return;
  // Checked here because prepare_draw() serves both kinds of draw and treats a missing index
  // buffer as normal.
  if (!state_.index_buffer) {
    skip_draw(DrawSkip::no_index_buffer);
    return;
  }
  if (!prepare_draw())
    return;
  rec().draw_indexed(index_count, instance_count, start_index, base_vertex, start_instance);
}

// [SECTION] copies and updates

void ID3D11DeviceContext::CopyResource(ID3D11Resource* dst, ID3D11Resource* src) {
  // Copying a resource onto itself changes nothing, so it returns without recording.
  if (!dst || !src || dst == src)
    return;
  D3D11_RESOURCE_DIMENSION dd, sd;
  dst->GetType(&dd);
  src->GetType(&sd);
  if (dd != sd) {
    spdlog::error("CopyResource: resources of different kinds");
    return;
  }
  if (dd == D3D11_RESOURCE_DIMENSION_BUFFER) {
    auto* db = static_cast<ID3D11Buffer*>(dst);
    auto* sb = static_cast<ID3D11Buffer*>(src);
    if (db->desc().ByteWidth != sb->desc().ByteWidth) {
      spdlog::error("CopyResource: buffer sizes differ");
      return;
    }
    // Buffers use only left and right of the box; the other extents are 1 so that it is not empty.
    D3D11_BOX box{0, 0, 0, sb->desc().ByteWidth, 1, 1};
    CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, &box);
    return;
  }
  auto* dt = static_cast<ID3D11Texture2D*>(dst);
  auto* st = static_cast<ID3D11Texture2D*>(src);
  const D3D11_TEXTURE2D_DESC &a = dt->desc(), &b = st->desc();
  // Formats are compared by bytes per texel and not by name, so two different 4-byte color formats
  // can be copied bit for bit. copy_texture_region() adds its own checks for depth.
  if (a.Width != b.Width || a.Height != b.Height || a.MipLevels != b.MipLevels || a.ArraySize != b.ArraySize ||
      a.SampleDesc.Count != b.SampleDesc.Count || dt->format().bytes != st->format().bytes) {
    spdlog::error("CopyResource: textures do not match");
    return;
  }
  // Mip and array counts are equal by now, so index `s` names the same mip and layer on both
  // sides. A null box takes the whole of each.
  for (UINT s = 0; s < dt->subresource_count(); ++s)
    copy_texture_region(dt, s, 0, 0, st, s, nullptr);
}

void ID3D11DeviceContext::CopySubresourceRegion(ID3D11Resource* dst, UINT dst_sub, UINT x, UINT y, UINT,
                                                ID3D11Resource* src, UINT src_sub, const D3D11_BOX* box) {
  if (!dst || !src)
    return;
  D3D11_RESOURCE_DIMENSION dd, sd;
  dst->GetType(&dd);
  src->GetType(&sd);
  if (dd != sd)
    return;
  if (dd == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
    copy_texture_region(static_cast<ID3D11Texture2D*>(dst), dst_sub, x, y, static_cast<ID3D11Texture2D*>(src), src_sub,
                        box);
    return;
  }
  auto* db = static_cast<ID3D11Buffer*>(dst);
  auto* sb = static_cast<ID3D11Buffer*>(src);
  // For buffers the box is a byte range from left up to, but not including, right. Without a box
  // the whole source is copied.
  UINT begin = box ? box->left : 0, end = box ? box->right : sb->desc().ByteWidth;
  if (dst_sub || src_sub || begin >= end || end > sb->desc().ByteWidth || x + (end - begin) > db->desc().ByteWidth) {
    spdlog::error("CopySubresourceRegion: buffer region out of range");
    return;
  }
  // This may submit what was recorded so far, so it comes before the slices are taken and the
  // commands recorded. rec() does not submit, so the barriers and the copy end up in one batch.
  batch();
  // The source slice is taken before write_slice() can rename the destination. If both are the
  // same renamed buffer, the copy reads the old slice and writes the fresh one.
  vk::BufferSlice from = sb->current();
  vk::BufferSlice to = db->renamed() ? write_slice(db) : db->current();
  end_rendering();
  barrier();
  // Both offsets include the slice's own, since a renamed buffer may sit anywhere inside a larger
  // Vulkan buffer.
  const VkBufferCopy region{from.offset + begin, to.offset + x, end - begin};
  rec().copy_buffer(from, to, 1, &region);
  barrier();
}

// For renamed buffers only, as it reads the old contents through the host pointer. All bytes are
// carried over, because the GPU copy that follows may overwrite just a part.
vk::BufferSlice ID3D11DeviceContext::write_slice(ID3D11Buffer* buffer) {
  // A GPU write into renamed storage goes to fresh memory that starts as a
  // copy, so work recorded earlier keeps reading the old contents.
  vk::BufferSlice old = buffer->current();
  vk::BufferSlice fresh = device_->back()->allocate_upload(upload_, buffer->desc().ByteWidth);
  std::memcpy(fresh.data, old.data, buffer->desc().ByteWidth);
  buffer->rename(fresh);
  // The buffer may be bound as constants, vertices or indices, and earlier binds name the old
  // slice, so all three are redone at the next draw.
  descriptors_dirty_ = vertex_dirty_ = index_dirty_ = true;
  return fresh;
}

// Copies one rectangle between two subresources, choosing the Vulkan command by whether each side
// is an image or staging memory. Both sides need equal texel size, depth kind and sample count. A
// region that does not fit is refused, not cut down.
void ID3D11DeviceContext::copy_texture_region(ID3D11Texture2D* dst, UINT dst_sub, UINT x, UINT y, ID3D11Texture2D* src,
                                              UINT src_sub, const D3D11_BOX* box) {
  if (dst_sub >= dst->subresource_count() || src_sub >= src->subresource_count())
    return;
  const D3D11_TEXTURE2D_DESC &dd = dst->desc(), &sd = src->desc();
  UINT dm = subresource_mip(dd, dst_sub), dl = subresource_layer(dd, dst_sub);
  UINT sm = subresource_mip(sd, src_sub), sl = subresource_layer(sd, src_sub);
  // Mip sizes halve and round down but stay at least 1: a width of 100 gives 12 at mip 3 and 1 at
  // mip 7.
  UINT sw = std::max(1u, sd.Width >> sm), sh = std::max(1u, sd.Height >> sm);
  UINT dw = std::max(1u, dd.Width >> dm), dh = std::max(1u, dd.Height >> dm);
  D3D11_BOX b = box ? *box : D3D11_BOX{0, 0, 0, sw, sh, 1};
  if (b.left >= b.right || b.top >= b.bottom || b.right > sw || b.bottom > sh || x + (b.right - b.left) > dw ||
      y + (b.bottom - b.top) > dh || dst->format().bytes != src->format().bytes ||
      dst->format().depth != src->format().depth || sd.SampleDesc.Count != dd.SampleDesc.Count) {
    spdlog::error("CopySubresourceRegion: regions or formats do not match");
    return;
  }
  UINT w = b.right - b.left, h = b.bottom - b.top, bytes = src->format().bytes;
  // A copy between buffer and image may name one aspect only, so for depth formats a copy through
  // staging memory moves depth and leaves stencil out. Image to image copies take every aspect the
  // source has.
  VkImageAspectFlags buffer_aspect = src->format().depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  batch();
  end_rendering();
  barrier();
  vk::Recorder r = rec();
  if (src->image() && dst->image()) {
    // Vulkan copies depth images only between identical formats; equal texel size is enough for
    // color alone.
    if (src->format().depth && src->format().vk != dst->format().vk) {
      spdlog::error("CopySubresourceRegion: depth formats differ");
      return;
    }
    VkImageAspectFlags aspects = src->image()->info().aspects;
    VkImageCopy region{
        {aspects, sm, sl, 1}, {int(b.left), int(b.top), 0}, {aspects, dm, dl, 1}, {int(x), int(y), 0}, {w, h, 1}};
    r.copy_image(src->image(), dst->image(), region);
  } else if (src->image()) {
    // Staging memory is addressed by hand: with a row pitch of 256 and 4-byte texels, x = 3 and y
    // = 2 give 2 * 256 + 3 * 4 = 524 bytes past the subresource's offset. The layout's width tells
    // Vulkan the row length in texels and has to describe the same pitch.
    const StagingLayout& l = dst->staging_layout(dst_sub);
    VkBufferImageCopy region{l.offset + VkDeviceSize(y) * l.row_pitch + VkDeviceSize(x) * bytes,
                             l.width,
                             l.height,
                             {buffer_aspect, sm, sl, 1},
                             {int(b.left), int(b.top), 0},
                             {w, h, 1}};
    r.copy_image_to_buffer(src->image(), whole(dst->staging()), region);
  } else if (dst->image()) {
    // The mirror case: the box now locates bytes in the source buffer, and x and y become the
    // image offset.
    const StagingLayout& l = src->staging_layout(src_sub);
    VkBufferImageCopy region{l.offset + VkDeviceSize(b.top) * l.row_pitch + VkDeviceSize(b.left) * bytes,
                             l.width,
                             l.height,
                             {buffer_aspect, dm, dl, 1},
                             {int(x), int(y), 0},
                             {w, h, 1}};
    r.copy_buffer_to_image(whole(src->staging()), dst->image(), region);
  } else {
    const StagingLayout &ls = src->staging_layout(src_sub), &ld = dst->staging_layout(dst_sub);
    // One copy per row, since the two layouts can have different pitches and a single block would
    // carry padding or neighbouring texels along.
    std::vector<VkBufferCopy> rows;
    for (UINT r = 0; r < h; ++r)
      rows.push_back({ls.offset + VkDeviceSize(b.top + r) * ls.row_pitch + VkDeviceSize(b.left) * bytes,
                      ld.offset + VkDeviceSize(y + r) * ld.row_pitch + VkDeviceSize(x) * bytes,
                      VkDeviceSize(w) * bytes});
    r.copy_buffer(whole(src->staging()), whole(dst->staging()), h, rows.data());
  }
  barrier();
}

void ID3D11DeviceContext::UpdateSubresource(ID3D11Resource* dst, UINT subresource, const D3D11_BOX* box,
                                            const void* data, UINT row_pitch, UINT) {
  if (!dst || !data)
    return;
  D3D11_RESOURCE_DIMENSION dim;
  dst->GetType(&dim);
  const auto* bytes_in = static_cast<const std::uint8_t*>(data);
  if (dim == D3D11_RESOURCE_DIMENSION_BUFFER) {
    auto* b = static_cast<ID3D11Buffer*>(dst);
    const D3D11_BUFFER_DESC& d = b->desc();
    UINT begin = box ? box->left : 0, end = box ? box->right : d.ByteWidth;
    // Only default-usage buffers are updated this way; dynamic ones are written through Map.
    if (subresource != 0 || d.Usage != D3D11_USAGE_DEFAULT || begin >= end || end > d.ByteWidth) {
      spdlog::error("UpdateSubresource: buffer update out of range or not a default buffer");
      return;
    }
    if (b->renamed()) {
      // Renaming needs no GPU copy: earlier draws keep the old slice.
      vk::BufferSlice old = b->current();
      vk::BufferSlice fresh = device_->back()->allocate_upload(upload_, d.ByteWidth);
      // A partial update has to carry the untouched bytes over. For a 256-byte buffer and the
      // range 64 to 128, all 256 bytes are copied and 64 of them then overwritten. A full update
      // skips the first copy, as nothing of the old contents would remain.
      if (begin != 0 || end != d.ByteWidth)
        std::memcpy(fresh.data, old.data, d.ByteWidth);
      std::memcpy(fresh.data + begin, bytes_in, end - begin);
      b->rename(fresh);
      // The new slice reaches the shaders through the next descriptor push. No command is recorded
      // on this path, so an open render pass carries on.
      descriptors_dirty_ = true;
      return;
    }
    batch();
    // The caller's bytes are copied into upload memory during the call, so the caller may reuse
    // its pointer on return although the GPU copy runs later.
    vk::BufferSlice up = device_->back()->allocate_upload(upload_, end - begin);
    std::memcpy(up.data, bytes_in, end - begin);
    end_rendering();
    barrier();
    const VkBufferCopy region{up.offset, begin, end - begin};
    rec().copy_buffer(up, whole(b->storage()), 1, &region);
    barrier();
    return;
  }
  auto* t = static_cast<ID3D11Texture2D*>(dst);
  const D3D11_TEXTURE2D_DESC& d = t->desc();
  // Staging textures have no image and are written through Map. Multisampled ones are refused
  // because Vulkan cannot copy a buffer into them.
  if (subresource >= t->subresource_count() || !t->image() || d.SampleDesc.Count > 1) {
    spdlog::error("UpdateSubresource: not an updatable texture subresource");
    return;
  }
  UINT mip = subresource_mip(d, subresource), layer = subresource_layer(d, subresource);
  UINT mw = std::max(1u, d.Width >> mip), mh = std::max(1u, d.Height >> mip);
  D3D11_BOX b = box ? *box : D3D11_BOX{0, 0, 0, mw, mh, 1};
  if (b.left >= b.right || b.top >= b.bottom || b.right > mw || b.bottom > mh)
    return;
  UINT w = b.right - b.left, h = b.bottom - b.top, row = w * t->format().bytes;
  // A row pitch of 0 is read as tightly packed rows.
  if (row_pitch == 0)
    row_pitch = row;
  batch();
  vk::BufferSlice up = device_->back()->allocate_upload(upload_, VkDeviceSize(row) * h);
  // Rows are repacked without the caller's padding. With 3 texels of 4 bytes and a caller pitch of
  // 16, each row takes 12 bytes in upload memory and the source pointer advances by 16.
  for (UINT r = 0; r < h; ++r)
    std::memcpy(up.data + VkDeviceSize(r) * row, bytes_in + VkDeviceSize(r) * row_pitch, row);
  end_rendering();
  barrier();
  VkImageAspectFlags aspect = t->format().depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  // The two zeros after the offset tell Vulkan that the buffer is tightly packed to the copy's
  // width and height, which matches the repacked rows above.
  VkBufferImageCopy region{up.offset, 0, 0, {aspect, mip, layer, 1}, {int(b.left), int(b.top), 0}, {w, h, 1}};
  rec().copy_buffer_to_image(up, t->image(), region);
  barrier();
}

// [SECTION] maps

HRESULT ID3D11DeviceContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                 D3D11_MAPPED_SUBRESOURCE* mapped) {
  // The result is zeroed before the arguments are checked, so a failed call leaves a null pointer
  // and not an old one.
  if (mapped)
    *mapped = {};
  if (!resource || !mapped || type < D3D11_MAP_READ || type > D3D11_MAP_WRITE_NO_OVERWRITE)
    return E_INVALIDARG;
  D3D11_RESOURCE_DIMENSION dim;
  resource->GetType(&dim);
  const bool deferred = type_ == D3D11_DEVICE_CONTEXT_DEFERRED;
  const vk::GpuResource* gpu = nullptr;
  if (dim == D3D11_RESOURCE_DIMENSION_BUFFER) {
    auto* b = static_cast<ID3D11Buffer*>(resource);
    const D3D11_BUFFER_DESC& d = b->desc();
    if (subresource != 0)
      return E_INVALIDARG;
    if (d.Usage == D3D11_USAGE_DYNAMIC) {
      if (type == D3D11_MAP_WRITE_DISCARD) {
        // A discard never waits: the buffer moves to fresh memory while recorded or running draws
        // keep the old slice. The new contents are undefined, so the caller has to write whatever
        // the draws will read.
        vk::BufferSlice fresh = device_->back()->allocate_upload(upload_, d.ByteWidth);
        b->rename(fresh);
        descriptors_dirty_ = vertex_dirty_ = index_dirty_ = true;
        *mapped = {fresh.data, d.ByteWidth, d.ByteWidth};
        return S_OK;
      }
      // Gives the slice in use, with no wait and no rename. The caller promises not to touch bytes
      // that earlier draws may still read, typically by appending after them.
      if (type == D3D11_MAP_WRITE_NO_OVERWRITE) {
        *mapped = {b->current().data, d.ByteWidth, d.ByteWidth};
        return S_OK;
      }
      return E_INVALIDARG;
    }
    // A deferred context cannot map staging memory: that means waiting for submitted work, and a
    // deferred context submits none.
    if (d.Usage != D3D11_USAGE_STAGING || deferred)
      return E_INVALIDARG;
    // Read and write are separate bits of the map type (READ is 1, WRITE is 2, READ_WRITE is 3),
    // so READ_WRITE needs both CPU access flags.
    if (((type & D3D11_MAP_READ) && !(d.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) ||
        ((type & D3D11_MAP_WRITE) && !(d.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)))
      return E_INVALIDARG;
    gpu = b->storage().get();
    *mapped = {b->storage()->mapped(), d.ByteWidth, d.ByteWidth};
  } else {
    auto* t = static_cast<ID3D11Texture2D*>(resource);
    const D3D11_TEXTURE2D_DESC& d = t->desc();
    if (d.Usage != D3D11_USAGE_STAGING || deferred || subresource >= t->subresource_count() ||
        type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE)
      return E_INVALIDARG;
    if (((type & D3D11_MAP_READ) && !(d.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) ||
        ((type & D3D11_MAP_WRITE) && !(d.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)))
      return E_INVALIDARG;
    // The pointer returned is that of the chosen subresource, not of the whole allocation. Callers
    // step rows by the pitch given here, which can exceed width times texel size.
    const StagingLayout& l = t->staging_layout(subresource);
    gpu = t->staging().get();
    *mapped = {t->staging()->mapped() + l.offset, l.row_pitch, l.depth_pitch};
  }
  // Staging memory: wait for the last submission that used it, submitting
  // our own recorded work first when it does.
  if (in_batch(gpu))
    submit_batch();
  vk::Executor& executor = device_->back()->executor();
  // With DO_NOT_WAIT the batch using the memory has still been submitted above, so a caller that
  // polls gets the result in the end. The pointer filled in earlier is taken back.
  if ((flags & D3D11_MAP_FLAG_DO_NOT_WAIT) && !executor.done(gpu->last_use())) {
    *mapped = {};
    return DXGI_ERROR_WAS_STILL_DRAWING;
  }
  executor.wait(gpu->last_use());
  // Asked after the wait, because the device can be lost during it and the contents would then
  // mean nothing.
  if (executor.lost()) {
    *mapped = {};
    return DXGI_ERROR_DEVICE_REMOVED;
  }
  return S_OK;
}

void ID3D11DeviceContext::Unmap(ID3D11Resource*, UINT) {
  // Host memory is coherent; the next submission sees what was written.
}

// [SECTION] submission

void ID3D11DeviceContext::Flush() {
  // On a deferred context this does nothing; its work leaves through FinishCommandList().
  if (type_ == D3D11_DEVICE_CONTEXT_IMMEDIATE && has_work())
    submit_batch();
}

void ID3D11DeviceContext::End(ID3D11Asynchronous* async) {
  auto* query = dynamic_cast<ID3D11Query*>(async);
  if (!query || type_ != D3D11_DEVICE_CONTEXT_IMMEDIATE)
    return;
  // The recorded work is submitted before the mark is taken, so the query's serial covers every
  // command that came before End.
  if (has_work())
    submit_batch();
  query->set_serial(device_->back()->executor().mark());
}

HRESULT ID3D11DeviceContext::GetData(ID3D11Asynchronous* async, void* data, UINT size, UINT flags) {
  auto* query = dynamic_cast<ID3D11Query*>(async);
  if (!query || type_ != D3D11_DEVICE_CONTEXT_IMMEDIATE || (data && size != sizeof(BOOL)))
    return E_INVALIDARG;
  // Without this flush a caller polling in a loop might wait for work that was never handed over.
  // DONOTFLUSH is for callers that submit by themselves.
  if (!(flags & D3D11_ASYNC_GETDATA_DONOTFLUSH))
    Flush();
  vk::Executor& executor = device_->back()->executor();
  if (executor.lost())
    return DXGI_ERROR_DEVICE_REMOVED;
  // S_FALSE means not finished yet and leaves `data` untouched. A null `data` just asks for the
  // status.
  if (!executor.done(query->serial()))
    return S_FALSE;
  if (data)
    *static_cast<BOOL*>(data) = TRUE;
  return S_OK;
}

void ID3D11DeviceContext::ClearState() {
  // Resetting the bindings does not drop recorded work, and clears still held are kept outside
  // `state_`, so they are recorded later as usual.
  end_rendering();
  state_ = State{};
  invalidate_all();
}

void ID3D11DeviceContext::ExecuteCommandList(ID3D11CommandList* list, BOOL restore_state) {
  if (!list || type_ != D3D11_DEVICE_CONTEXT_IMMEDIATE)
    return;
  // The context's own work was issued first, so it is submitted ahead of the list to keep that
  // order on the GPU.
  if (has_work())
    submit_batch();
  device_->back()->executor().submit(list->batch());
  // Neither branch reads state from the list. Restoring means that the bindings in `state_` stand
  // and are recorded again in the next batch; otherwise they are reset as well.
  if (restore_state)
    invalidate_all();
  else
    ClearState();
}

HRESULT ID3D11DeviceContext::FinishCommandList(BOOL restore_state, ID3D11CommandList** list) {
  if (list)
    *list = nullptr;
  if (type_ != D3D11_DEVICE_CONTEXT_DEFERRED || !list)
    return DXGI_ERROR_INVALID_CALL;
  try {
    // Makes a batch if nothing was recorded, so an empty list is still a valid one. A deferred
    // context is never submitted from here.
    batch();
    end_rendering();
    // Clears with no draw after them are still only held, so they must be recorded now or the list
    // would lack them.
    record_pending_clears();
    batch_->finish();
    *list = new ID3D11CommandList(device_, std::move(batch_));
    batch_.reset();
  } catch (const std::exception& e) {
    spdlog::error("FinishCommandList: {}", e.what());
    return E_OUTOFMEMORY;
  }
  if (restore_state)
    invalidate_all();
  else
    ClearState();
  return S_OK;
}

// Needs a batch to exist. The order matters: the pass is ended, held clears are recorded outside
// it, and only then is the batch closed. The next batch inherits no bindings from this one, hence
// the invalidation at the end.
void ID3D11DeviceContext::submit_batch() {
  end_rendering();
  record_pending_clears();
  batch_->finish();
  device_->back()->executor().submit(std::move(batch_));
  batch_.reset();
  invalidate_all();
}

// [SECTION] recording helpers

vk::Batch& ID3D11DeviceContext::batch() {
  // The platform's driver submits a long immediate recording on its own;
  // without it, upload memory would pile up until the next Flush.
  constexpr std::uint64_t kAutoSubmit = 4096;
  // An operation calls batch() once, before it records, so that this submit falls between
  // operations and not in the middle of one. Deferred contexts are left out, since their commands
  // belong to the list being built.
  if (type_ == D3D11_DEVICE_CONTEXT_IMMEDIATE && batch_ && batch_->command_count() >= kAutoSubmit)
    submit_batch();
  if (!batch_) {
    batch_ = std::make_shared<vk::Batch>(*device_->back());
    // A new command buffer starts with nothing bound, so the next draw must record its full state.
    invalidate_all();
  }
  return *batch_;
}

// Never submits: callers record several commands in a row into one batch.
vk::Recorder ID3D11DeviceContext::rec() {
  // With no batch, the submit test inside batch() cannot pass, which is why this call creates a
  // batch but submits nothing.
  if (!batch_)
    batch();
  // Every command passes here, so a held clear is recorded before anything that might read or
  // overwrite its target. The returned recorder belongs to the current batch and should not be
  // kept across a submit.
  if (!pending_clears_.empty())
    record_pending_clears();
  batch_->count_command();
  return vk::Recorder(*device_->back(), *batch_);
}

bool ID3D11DeviceContext::in_batch(const vk::GpuResource* resource) const { return batch_ && batch_->uses(resource); }

void ID3D11DeviceContext::invalidate_all() {
  // The scissor flag is not needed here, because update_viewports() sets the scissors too whenever
  // the viewports are dirty.
  targets_dirty_ = pipeline_dirty_ = descriptors_dirty_ = viewports_dirty_ = vertex_dirty_ = index_dirty_ =
      dynamic_dirty_ = true;
  // Forgetting the pipeline forces a bind even if the lookup gives the same one as before.
  pipeline_ = nullptr;
}

// Callers end the render pass first. Since this goes through rec(), it also records any held
// clears.
void ID3D11DeviceContext::barrier() { rec().memory_barrier(); }

void ID3D11DeviceContext::end_rendering() {
  if (!rendering_)
    return;
  rec().end_rendering();
  rendering_ = false;
  // The next draw has to open a pass again, even with the same targets. Contents survive the break
  // because attachments are stored and then loaded.
  targets_dirty_ = true;
}

void ID3D11DeviceContext::begin_rendering() {
  VkRenderingAttachmentInfo colors[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
  UINT color_count = 0;
  // Starts at the maximum and is reduced by each attachment, ending at the size that all of them
  // can hold. `layers` works the same way.
  VkExtent2D extent{~0u, ~0u};
  // Array targets are drawn as layered targets; without a layer chosen by the programs, layer 0.
  std::uint32_t layers = ~0u;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
  auto attach = [&](const std::shared_ptr<vk::VulkanImageView>& v, VkRenderingAttachmentInfo& a) {
    a = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    a.imageView = v->handle();
    // Targets here and sampled views in push_descriptors() are both named in the general layout,
    // so moving between the two uses needs a barrier but no layout transition.
    a.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    const vk::ImageInfo& info = v->image()->info();
    extent.width = std::min(extent.width, std::max(1u, info.width >> v->range().baseMipLevel));
    extent.height = std::min(extent.height, std::max(1u, info.height >> v->range().baseMipLevel));
    layers = std::min(layers, v->range().layerCount);
    samples = info.samples;
    batch_->keep(v);
  };
  for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
    colors[i] = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    if (state_.targets[i]) {
      attach(state_.targets[i]->view(), colors[i]);
      // The count runs to the highest bound slot, so gaps stay in the array with a null view.
      // Targets 0 and 2 give a count of 3, and shader output 2 still reaches target 2.
      color_count = i + 1;
    }
  }
  VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  bool has_depth = static_cast<bool>(state_.depth_target);
  bool has_stencil = false;
  if (has_depth) {
    attach(state_.depth_target->view(), depth);
    has_stencil = state_.depth_target->texture()->format().stencil;
  }
  // Leaves `rendering_` false, which is how update_targets() learns that there is nothing to draw
  // into.
  if (color_count == 0 && !has_depth)
    return;
  // Copied while both still load, so each aspect gets its own clear below. A held stencil-only
  // clear leaves depth loading its old contents.
  VkRenderingAttachmentInfo stencil = depth;
  // Clears held for these targets become the pass's own; the others are recorded before it.
  for (UINT i = 0; i < color_count; ++i)
    if (state_.targets[i])
      if (const auto clear = take_clear(*state_.targets[i]->view(), extent)) {
        colors[i].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        colors[i].clearValue = clear->value;
      }
  if (has_depth)
    if (const auto clear = take_clear(*state_.depth_target->view(), extent)) {
      if (clear->aspects & VK_IMAGE_ASPECT_DEPTH_BIT) {
        depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        depth.clearValue = clear->value;
      }
      if (clear->aspects & VK_IMAGE_ASPECT_STENCIL_BIT) {
        stencil.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        stencil.clearValue = clear->value;
      }
    }
  // Must follow the take_clear() calls: it goes through rec(), which records every clear still
  // held and would leave none for the pass to take.
  barrier();
  VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
  ri.renderArea = {{0, 0}, extent};
  ri.layerCount = layers;
  ri.colorAttachmentCount = color_count;
  ri.pColorAttachments = colors;
  ri.pDepthAttachment = has_depth ? &depth : nullptr;
  ri.pStencilAttachment = has_stencil ? &stencil : nullptr;
  rec().begin_rendering(ri);
  rendering_ = true;
  targets_dirty_ = false;
  target_extent_ = extent;
  target_samples_ = samples;
}

// A draw commits its state as a checklist; each step records only what its dirty flag says
// has changed since the last draw.
bool ID3D11DeviceContext::prepare_draw() {
  if (!state_.vs)
    return skip_draw(DrawSkip::no_vertex_program);
  // Comes before the dirty flags are read, because a submit or a new batch raises them.
  batch();
  // Targets go first since opening a pass raises the other flags and sets the extent and sample
  // count that later steps use. The pipeline precedes descriptors because its bindings decide what
  // is pushed. A step that fails leaves its flag up, so the next draw tries again.
  if ((targets_dirty_ || !rendering_) && !update_targets())
    return skip_draw(DrawSkip::no_render_target);
  if (pipeline_dirty_)
    if (const std::optional<DrawSkip> why = update_pipeline())
      return skip_draw(*why);
  if ((viewports_dirty_ || scissors_dirty_) && !update_viewports())
    return skip_draw(DrawSkip::empty_viewport);
  if (dynamic_dirty_)
    update_dynamic_state();
  if (descriptors_dirty_)
    push_descriptors();
  if (vertex_dirty_)
    update_vertex_buffers();
  // Without an index buffer the flag stays up, so one set later is still bound.
  if (index_dirty_ && state_.index_buffer)
    update_index_buffer();
  return true;
}

// Returns false so that prepare_draw() can count the skip and give up in one statement.
bool ID3D11DeviceContext::skip_draw(DrawSkip why) {
  device_->count_skipped_draw(why);
  return false;
}

bool ID3D11DeviceContext::update_targets() {
  // The old pass is closed before a new one is opened, as passes cannot nest.
  end_rendering();
  begin_rendering();
  if (!rendering_)
    return false;
  // A new render pass starts with nothing bound.
  pipeline_dirty_ = viewports_dirty_ = dynamic_dirty_ = vertex_dirty_ = index_dirty_ = descriptors_dirty_ = true;
  return true;
}

std::optional<DrawSkip> ID3D11DeviceContext::update_pipeline() {
  bool ok;
  vk::PipelineKey key;
  key.topology = topology_of(state_.topology, ok);
  if (!ok)
    return DrawSkip::no_primitive_topology;
  ID3D11BlendState* blend = state_.blend ? state_.blend.get() : device_->default_blend();
  ID3D11DepthStencilState* depth = state_.depth ? state_.depth.get() : device_->default_depth();
  ID3D11RasterizerState* raster = state_.raster ? state_.raster.get() : device_->default_raster();
  // The key is made of ids and formats, with 0 for a missing pixel shader, geometry shader or
  // layout. That works only as long as no real object has the id 0.
  key.vs = state_.vs->unique_id();
  key.ps = state_.ps ? state_.ps->unique_id() : 0;
  key.gs = state_.gs ? state_.gs->unique_id() : 0;
  key.layout = state_.layout ? state_.layout->unique_id() : 0;
  key.blend = blend->unique_id();
  key.depth = depth->unique_id();
  key.raster = raster->unique_id();
  for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i)
    key.colors[i] = state_.targets[i] ? state_.targets[i]->view()->format() : VK_FORMAT_UNDEFINED;
  key.depth_format = state_.depth_target ? state_.depth_target->view()->format() : VK_FORMAT_UNDEFINED;
  // The sample count comes from the pass just opened, so update_targets() has to run first.
  key.samples = target_samples_;
  vk::PipelineDesc desc;
  desc.vs = &state_.vs->module();
  desc.ps = state_.ps ? &state_.ps->module() : nullptr;
  desc.gs = state_.gs ? &state_.gs->module() : nullptr;
  desc.elements = state_.layout ? &state_.layout->back() : nullptr;
  desc.blend = &blend->back();
  desc.depth = &depth->back();
  desc.raster = &raster->back();
  try {
    const vk::Pipeline& p = device_->back()->pipelines().get(key, desc);
    // Different keys or a repeated lookup may lead to the same pipeline, which is then not bound
    // again. A new one can have other bindings, so its descriptors must be pushed afresh.
    if (&p != pipeline_) {
      rec().bind_pipeline(p);
      pipeline_ = &p;
      descriptors_dirty_ = true;
    }
  } catch (const std::exception& e) {
    // A failed lookup skips this draw only. `pipeline_dirty_` stays up, so the next draw looks
    // again, and the cleared pointer makes a later success bind.
    pipeline_ = nullptr;
    spdlog::error("pipeline: {}", e.what());
    return DrawSkip::no_pipeline;
  }
  pipeline_dirty_ = false;
  return std::nullopt;
}

bool ID3D11DeviceContext::update_viewports() {
  VkViewport vps[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE];
  VkRect2D rects[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE];
  // With no viewport set, one is still recorded and covers the whole target.
  UINT n = std::max<UINT>(1, static_cast<UINT>(state_.viewports.size()));
  ID3D11RasterizerState* raster = state_.raster ? state_.raster.get() : device_->default_raster();
  D3D11_RASTERIZER_DESC rd;
  raster->GetDesc(&rd);
  VkRect2D full{{0, 0}, target_extent_};
  for (UINT i = 0; i < n; ++i) {
    D3D11_VIEWPORT v = i < state_.viewports.size()
                           ? state_.viewports[i]
                           : D3D11_VIEWPORT{0, 0, float(target_extent_.width), float(target_extent_.height), 0, 1};
    // One empty or negative viewport skips the whole draw, even if others in the list are usable.
    // The flags stay up, so the next draw checks again.
    if (v.Width <= 0 || v.Height <= 0)
      return false;
    // Negative height: clip-space y up and row 0 at the top, as the platform has them.
    vps[i] = {v.TopLeftX, v.TopLeftY + v.Height, v.Width, -v.Height, v.MinDepth, v.MaxDepth};
    rects[i] = full;
    if (rd.ScissorEnable) {
      // Scissoring switched on without a rectangle for this viewport gives an empty one, so
      // nothing is drawn there.
      D3D11_RECT r = i < state_.scissors.size() ? state_.scissors[i] : D3D11_RECT{0, 0, 0, 0};
      // Vulkan takes no negative offset, and the size is unsigned. Left -10 and right 50 become 0
      // and 50, width 50. Left -10 and right -5 become 0 and 0, width 0, where a plain subtraction
      // after clamping left would wrap.
      LONG left = std::max<LONG>(0, r.left), top = std::max<LONG>(0, r.top);
      LONG right = std::max(left, r.right), bottom = std::max(top, r.bottom);
      rects[i] = {{left, top}, {UINT(right - left), UINT(bottom - top)}};
    }
  }
  vk::Recorder r = rec();
  // The driver redoes its viewport state whenever viewports are set, so a
  // scissor change alone (one per draw, often) sets only the scissors.
  if (viewports_dirty_)
    r.set_viewports(n, vps);
  // With scissoring off, the full-target rectangles set along with the viewports still hold, so a
  // scissor change by itself records nothing.
  if (viewports_dirty_ || rd.ScissorEnable)
    r.set_scissors(n, rects);
  viewports_dirty_ = scissors_dirty_ = false;
  return true;
}

void ID3D11DeviceContext::update_dynamic_state() {
  rec().set_stencil_and_blend(state_.stencil_ref, state_.blend_factor.data());
  dynamic_dirty_ = false;
}

void ID3D11DeviceContext::update_vertex_buffers() {
  VkBuffer buffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
  VkDeviceSize offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT], strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
  UINT count = 0;
  for (UINT i = 0; i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
    // The current slice is read at draw time, so a buffer renamed since it was bound is found at
    // its new place. Empty slots get the device's null buffer with stride 0, so every vertex reads
    // the same spot.
    vk::BufferSlice s = state_.vertex_buffers[i] ? state_.vertex_buffers[i]->current() : device_->back()->null_buffer();
    buffers[i] = s.buffer;
    offsets[i] = s.offset + (state_.vertex_buffers[i] ? state_.offsets[i] : 0);
    strides[i] = state_.vertex_buffers[i] ? state_.strides[i] : 0;
    if (state_.vertex_buffers[i]) {
      batch_->keep_slice(s);
      // Slots are bound from 0 to the highest one in use. With buffers in slots 0 and 3, four are
      // bound and slots 1 and 2 hold the null buffer.
      count = i + 1;
    }
  }
  if (count)
    rec().bind_vertex_buffers(count, buffers, offsets, strides);
  vertex_dirty_ = false;
}

void ID3D11DeviceContext::update_index_buffer() {
  vk::BufferSlice s = state_.index_buffer->current();
  // Testing for 16 bit is enough, since IASetIndexBuffer() accepts no third format with a buffer.
  rec().bind_index_buffer(s, state_.index_offset,
                          state_.index_format == DXGI_FORMAT_R16_UINT ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
  index_dirty_ = false;
}

namespace {

// True when `sampler` filters linearly and samples, in this stage, a bound
// view whose format cannot be filtered linearly.
template <class StageState>
bool needs_nearest(const vk::VulkanDevice& back, const StageState& stage, std::uint64_t paired_views,
                   const ID3D11SamplerState& sampler) {
  // If both variants are the same sampler, the choice makes no difference and the views need no
  // scan.
  if (sampler.back().nearest == sampler.back().requested)
    return false;
  // Each set bit is a view slot used with this sampler. The loop takes the lowest bit and then
  // clears it: binary 10100 visits slots 2 and 4. One unfilterable view decides for the sampler as
  // a whole.
  for (std::uint64_t bits = paired_views; bits != 0; bits &= bits - 1) {
    const auto slot = static_cast<std::size_t>(std::countr_zero(bits));
    const ID3D11ShaderResourceView* view = slot < stage.views.size() ? stage.views[slot].get() : nullptr;
    if (view && !back.filters_linearly(view->view()->format()))
      return true;
  }
  return false;
}

} // namespace

void ID3D11DeviceContext::push_descriptors() {
  // Lowered even if there is nothing to push, since binding another pipeline raises it again.
  descriptors_dirty_ = false;
  if (!pipeline_ || pipeline_->bindings.empty())
    return;
  const std::size_t n = pipeline_->bindings.size();
  // The writes point into the two info arrays, which are therefore indexed alike and have to live
  // until the push at the end.
  VkWriteDescriptorSet writes[64];
  VkDescriptorBufferInfo buffers[64];
  VkDescriptorImageInfo images[64];
  const vk::VulkanDevice& back = *device_->back();
  std::size_t count = 0;
  for (std::size_t i = 0; i < n && count < 64; ++i) {
    const vk::LayoutBinding& b = pipeline_->bindings[i];
    const StageState& stage = state_.stages[b.stage == vk::ShaderStage::vertex  ? kVS
                                            : b.stage == vk::ShaderStage::pixel ? kPS
                                                                                : kGS];
    VkWriteDescriptorSet& w = writes[count];
    w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstBinding = b.binding;
    w.descriptorCount = 1;
    w.descriptorType = b.type;
    if (b.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
      // A slot beyond the array counts as unbound. Unbound slots get the device's null buffer, so
      // the binding is still written with a valid handle.
      ID3D11Buffer* cb = b.slot < stage.buffers.size() ? stage.buffers[b.slot].get() : nullptr;
      vk::BufferSlice s = cb ? cb->current() : back.null_buffer();
      buffers[count] = {s.buffer, s.offset, cb ? cb->desc().ByteWidth : s.size};
      w.pBufferInfo = &buffers[count];
      // The batch keeps the slice, because the buffer may be renamed or released before the GPU
      // has run the commands.
      batch_->keep_slice(s);
    } else if (b.type == VK_DESCRIPTOR_TYPE_SAMPLER) {
      ID3D11SamplerState* ss = b.slot < stage.samplers.size() ? stage.samplers[b.slot].get() : nullptr;
      // The nearest variant is chosen per draw and not at bind time, as it depends on which views
      // are bound beside the sampler.
      const auto& sampler = !ss                                               ? back.null_sampler()
                            : needs_nearest(back, stage, b.paired_views, *ss) ? ss->back().nearest
                                                                              : ss->back().requested;
      images[count] = {sampler->handle(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
      w.pImageInfo = &images[count];
      batch_->keep(sampler);
    } else {
      ID3D11ShaderResourceView* v = b.slot < stage.views.size() ? stage.views[b.slot].get() : nullptr;
      const auto& view = v ? v->view() : back.null_view(false);
      images[count] = {VK_NULL_HANDLE, view->handle(), VK_IMAGE_LAYOUT_GENERAL};
      w.pImageInfo = &images[count];
      batch_->keep(view);
    }
    ++count;
  }
  rec().push_descriptors(*pipeline_, static_cast<std::uint32_t>(count), writes);
}

} // namespace ostrel::platform
