#pragma once
// ID3D11DeviceContext, immediate or deferred. Both record the same way into
// a Vulkan batch; they differ only in where a finished batch goes: the
// immediate context submits it to the device's executor (Flush, Map,
// ExecuteCommandList, Present), a deferred one turns it into an
// ID3D11CommandList.
// Constant and dynamic buffers are renamed when updated: the new contents
// are what every draw recorded after the update reads, on any context (the
// update takes effect when recorded, not when its list executes).
// Threads: one thread at a time per context. The immediate context is used
// under the caller's lock; deferred contexts record on many threads at once.
//
// [SECTION] index of the .cpp: input assembler, shader stages, rasterizer,
// output merger, draws, copies and updates, maps, submission, recording.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gpu/d3d11_device.h"
#include "platform/gpu/vk_recorder.h"

namespace ostrel::platform {

enum D3D11_DEVICE_CONTEXT_TYPE : UINT {
  D3D11_DEVICE_CONTEXT_IMMEDIATE = 0,
  D3D11_DEVICE_CONTEXT_DEFERRED = 1,
};

class ID3D11DeviceContext : public IUnknown {
public:
  ID3D11DeviceContext(ID3D11Device* device, D3D11_DEVICE_CONTEXT_TYPE type);

  // The immediate context lives as long as its device and counts with it.
  ULONG AddRef() override;
  ULONG Release() override;

  D3D11_DEVICE_CONTEXT_TYPE GetType() const { return type_; }
  void GetDevice(ID3D11Device** device);

  void IASetInputLayout(ID3D11InputLayout* layout);
  void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets);
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset);
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);

  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT instance_count);
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT instance_count);
  void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT instance_count);
  void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
  void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
  void GSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
  void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
  void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
  void GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
  void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);
  void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);
  void GSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);

  void RSSetState(ID3D11RasterizerState* state);
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
  void RSSetScissorRects(UINT count, const D3D11_RECT* rects);

  void OMSetBlendState(ID3D11BlendState* state, const FLOAT blend_factor[4], UINT sample_mask);
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencil_ref);
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth);

  // Clears the whole view, ignoring viewport and scissor.
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]);
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil);

  void Draw(UINT vertex_count, UINT start_vertex);
  void DrawIndexed(UINT index_count, UINT start_index, INT base_vertex);
  void DrawInstanced(UINT vertex_count, UINT instance_count, UINT start_vertex, UINT start_instance);
  void DrawIndexedInstanced(UINT index_count, UINT instance_count, UINT start_index, INT base_vertex,
                            UINT start_instance);

  // Resources must match in kind, size, mip count, array size and texel size.
  void CopyResource(ID3D11Resource* dst, ID3D11Resource* src);
  void CopySubresourceRegion(ID3D11Resource* dst, UINT dst_subresource, UINT x, UINT y, UINT z, ID3D11Resource* src,
                             UINT src_subresource, const D3D11_BOX* box);
  void UpdateSubresource(ID3D11Resource* dst, UINT subresource, const D3D11_BOX* box, const void* data, UINT row_pitch,
                         UINT depth_pitch);

  // Staging resources: waits for the GPU work that used them (submitting
  // this context's own first). Dynamic buffers: WRITE_DISCARD renames.
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped);
  void Unmap(ID3D11Resource* resource, UINT subresource);

  // Immediate: submits what was recorded. Deferred: no effect.
  void Flush();
  // Immediate only: an event query's End marks everything submitted so far
  // (this context's recording is submitted first).
  void End(ID3D11Asynchronous* async);
  // Immediate only: S_OK (and TRUE in `data` when it has room) once the GPU
  // has finished what the query's last End marked, S_FALSE before;
  // a query never ended counts as finished. Without
  // D3D11_ASYNC_GETDATA_DONOTFLUSH this context's recording is submitted
  // first. DXGI_ERROR_DEVICE_REMOVED once the device is lost.
  HRESULT GetData(ID3D11Asynchronous* async, void* data, UINT size, UINT flags);
  void ClearState();
  // Immediate only: runs `list` after everything submitted before it.
  void ExecuteCommandList(ID3D11CommandList* list, BOOL restore_state);
  // Deferred only: ends the recording; the context starts anew.
  HRESULT FinishCommandList(BOOL restore_state, ID3D11CommandList** list);

protected:
  ~ID3D11DeviceContext() override = default;

private:
  friend class ID3D11Device;
  enum Stage { kVS = 0, kPS = 1, kGS = 2 };
  struct StageState {
    std::array<com_ptr<ID3D11Buffer>, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT> buffers;
    std::array<com_ptr<ID3D11ShaderResourceView>, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT> views;
    std::array<com_ptr<ID3D11SamplerState>, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT> samplers;
  };
  struct State {
    com_ptr<ID3D11InputLayout> layout;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    std::array<com_ptr<ID3D11Buffer>, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> vertex_buffers;
    std::array<UINT, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> strides{}, offsets{};
    com_ptr<ID3D11Buffer> index_buffer;
    DXGI_FORMAT index_format = DXGI_FORMAT_R32_UINT;
    UINT index_offset = 0;
    com_ptr<ID3D11VertexShader> vs;
    com_ptr<ID3D11PixelShader> ps;
    com_ptr<ID3D11GeometryShader> gs;
    std::array<StageState, 3> stages;
    com_ptr<ID3D11RasterizerState> raster;
    std::vector<D3D11_VIEWPORT> viewports;
    std::vector<D3D11_RECT> scissors;
    com_ptr<ID3D11BlendState> blend;
    std::array<FLOAT, 4> blend_factor{1, 1, 1, 1};
    UINT sample_mask = 0xffffffff;
    com_ptr<ID3D11DepthStencilState> depth;
    UINT stencil_ref = 0;
    std::array<com_ptr<ID3D11RenderTargetView>, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> targets;
    com_ptr<ID3D11DepthStencilView> depth_target;
  };

  // A clear of a whole single-level, single-layer view, held back so that the render pass that
  // draws into the view next can clear it as it begins (in parallel, on the GPU's own threads)
  // instead of a separate clear command.
  struct PendingClear {
    std::shared_ptr<vk::VulkanImageView> view;
    VkImageAspectFlags aspects = 0;
    VkClearValue value{};
  };

  void set_buffers(Stage stage, UINT start, UINT count, ID3D11Buffer* const* buffers);
  void set_views(Stage stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views);
  void set_samplers(Stage stage, UINT start, UINT count, ID3D11SamplerState* const* samplers);
  // Recording helpers, in Vulkan terms.
  vk::Batch& batch();
  // The recorder for the next step, counted as one command; held clears are recorded first.
  vk::Recorder rec();
  // Brings the recorded state up to date for a draw; false (counted) when the draw must be skipped.
  bool prepare_draw();
  bool skip_draw(DrawSkip why);
  // The steps of prepare_draw, each run when its dirty flag is set.
  bool update_targets();
  std::optional<DrawSkip> update_pipeline();
  bool update_viewports();
  void update_dynamic_state();
  void update_vertex_buffers();
  void update_index_buffer();
  void begin_rendering();
  void end_rendering();
  void barrier();
  // Holds back a clear of `view` (replacing one held for the same view), or records it at once
  // when the view is not a single level and layer.
  void clear_view(const std::shared_ptr<vk::VulkanImageView>& view, VkImageAspectFlags aspects,
                  const VkClearValue& value);
  void record_clear(const PendingClear& clear);
  // Records every held clear; each recording command does this before its own command.
  void record_pending_clears();
  // Takes the held clear of `view` for the render pass about to begin, when it covers `extent`.
  std::optional<PendingClear> take_clear(const vk::VulkanImageView& view, VkExtent2D extent);
  // Whether anything is recorded or held back.
  bool has_work() const { return (batch_ && !batch_->empty()) || !pending_clears_.empty(); }
  void push_descriptors();
  void invalidate_all();
  void submit_batch();
  bool in_batch(const vk::GpuResource* resource) const;
  vk::BufferSlice write_slice(ID3D11Buffer* buffer);
  void copy_texture_region(ID3D11Texture2D* dst, UINT dst_sub, UINT x, UINT y, ID3D11Texture2D* src, UINT src_sub,
                           const D3D11_BOX* box);

  ID3D11Device* device_;
  com_ptr<ID3D11Device> device_ref_; // deferred contexts only
  D3D11_DEVICE_CONTEXT_TYPE type_;
  State state_;
  std::shared_ptr<vk::Batch> batch_;
  std::vector<PendingClear> pending_clears_;
  vk::UploadCursor upload_;
  bool rendering_ = false;
  bool targets_dirty_ = true, pipeline_dirty_ = true, descriptors_dirty_ = true, viewports_dirty_ = true,
       scissors_dirty_ = true, vertex_dirty_ = true, index_dirty_ = true, dynamic_dirty_ = true;
  const vk::Pipeline* pipeline_ = nullptr;
  VkExtent2D target_extent_{0, 0};
  VkSampleCountFlagBits target_samples_ = VK_SAMPLE_COUNT_1_BIT;
};

} // namespace ostrel::platform
