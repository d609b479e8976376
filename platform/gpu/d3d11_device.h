#pragma once
// ID3D11Device: creates resources, views, shaders and state objects.
// Free-threaded: any thread may call any method. Equal state descriptions
// give the same object, as the platform does.
// Lock: `state_mutex_` guards the four state-object sets; the skipped-draw
// counters are atomic.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gpu/d3d11_views.h"
#include "platform/gpu/vk_device.h"
#include "platform/gpu/vk_recorder.h"

namespace ostrel::platform {

class ID3D11DeviceContext;
class IDXGIAdapter;

// The normalised fields of a state description as words (no padding).
std::vector<std::uint32_t> state_words(const D3D11_BLEND_DESC& d);
std::vector<std::uint32_t> state_words(const D3D11_DEPTH_STENCIL_DESC& d);
std::vector<std::uint32_t> state_words(const D3D11_RASTERIZER_DESC& d);
std::vector<std::uint32_t> state_words(const D3D11_SAMPLER_DESC& d);
// Input elements with their offsets resolved; names by their letters.
std::vector<std::uint32_t> state_words(const std::vector<D3D11_INPUT_ELEMENT_DESC>& elements);

// The key a state set finds an object by: a normalised description of one kind, hashed.
template <class Desc> class StateKey {
public:
  explicit StateKey(const Desc& normalised) : words_(state_words(normalised)) {
    for (std::uint32_t w : words_)
      hash_ ^= w + 0x9e3779b97f4a7c15ull + (hash_ << 6) + (hash_ >> 2);
  }
  bool operator==(const StateKey& other) const { return hash_ == other.hash_ && words_ == other.words_; }
  std::size_t hash() const { return hash_; }
  struct Hash {
    std::size_t operator()(const StateKey& key) const { return key.hash(); }
  };

private:
  std::vector<std::uint32_t> words_;
  std::size_t hash_ = 0;
};
using BlendKey = StateKey<D3D11_BLEND_DESC>;
using DepthKey = StateKey<D3D11_DEPTH_STENCIL_DESC>;
using RasterKey = StateKey<D3D11_RASTERIZER_DESC>;
using SamplerKey = StateKey<D3D11_SAMPLER_DESC>;
using LayoutKey = StateKey<std::vector<D3D11_INPUT_ELEMENT_DESC>>;
template <class Key, class T> using StateSet = std::unordered_map<Key, com_ptr<T>, typename Key::Hash>;

// Why a draw recorded nothing.
enum class DrawSkip : std::uint8_t {
  no_vertex_program,
  no_render_target,
  no_primitive_topology,
  no_pipeline,
  empty_viewport,
  no_index_buffer,
};
inline constexpr std::size_t kDrawSkipReasons = 6;

class ID3D11Device : public IUnknown {
public:
  ID3D11Device(std::shared_ptr<vk::VulkanDevice> back, D3D_FEATURE_LEVEL level);

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial, ID3D11Buffer** buffer);
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture2D** texture);
  // A null desc views the whole resource in its own format.
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view);
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view);
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view);
  // Fails with E_INVALIDARG when an input of the vertex program has no element.
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,
                            ID3D11InputLayout** layout);
  // Bytecode is a SPIR-V module of the stage; anything else gives E_INVALIDARG.
  HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** shader);
  HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** shader);
  HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11GeometryShader** shader);
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state);
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state);
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state);
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state);
  HRESULT CreateDeferredContext(UINT flags, ID3D11DeviceContext** context);
  // Only D3D11_QUERY_EVENT; other kinds give E_INVALIDARG.
  HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query);
  // Only IID_ID3D11InfoQueue, on a device made with D3D11_CREATE_DEVICE_DEBUG
  // whose validation layer is running; otherwise E_NOINTERFACE.
  HRESULT QueryInterface(REFIID riid, void** object);
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT samples, UINT* levels);
  // The context shares the device's reference count.
  void GetImmediateContext(ID3D11DeviceContext** context);
  // S_OK, or DXGI_ERROR_DEVICE_REMOVED once the Vulkan device was lost.
  HRESULT GetDeviceRemovedReason();
  D3D_FEATURE_LEVEL GetFeatureLevel() const { return level_; }

  const std::shared_ptr<vk::VulkanDevice>& back() const { return back_; }
  // The state objects used while none is bound.
  ID3D11BlendState* default_blend() const { return default_blend_.get(); }
  ID3D11DepthStencilState* default_depth() const { return default_depth_.get(); }
  ID3D11RasterizerState* default_raster() const { return default_raster_.get(); }
  // Counts a draw of any context skipped for `why`; the first of each reason is logged, and
  // the totals when the device goes.
  void count_skipped_draw(DrawSkip why);
  std::uint64_t skipped_draws(DrawSkip why) const;

protected:
  ~ID3D11Device() override;

private:
  // A texture description as checked and completed (mip count filled in), with what it maps to.
  struct TextureShape {
    D3D11_TEXTURE2D_DESC desc{};
    FormatInfo format;
    VkImageUsageFlags usage = 0;
  };
  // CreateTexture2D's steps: check and complete, then make the storage, then fill it.
  HRESULT normalise_texture(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                            TextureShape& shape);
  com_ptr<ID3D11Texture2D> create_staging_texture(const TextureShape& shape, const D3D11_SUBRESOURCE_DATA* initial);
  com_ptr<ID3D11Texture2D> create_image_texture(const TextureShape& shape, const D3D11_SUBRESOURCE_DATA* initial);
  void initialise_image(vk::Recorder& r, const std::shared_ptr<vk::VulkanImage>& image, const TextureShape& shape,
                        const D3D11_SUBRESOURCE_DATA* initial);
  template <class T, class Key, class Make> HRESULT dedupe(StateSet<Key, T>& set, const Key& key, T** out, Make make);
  template <class View, class Desc>
  HRESULT attachment_view(ID3D11Resource* resource, const Desc* desc, UINT bind, UINT dim_2d, UINT dim_array,
                          UINT dim_ms, View** view);
  HRESULT create_view(ID3D11Resource* resource, DXGI_FORMAT format, VkImageViewType type, UINT first_mip, UINT mips,
                      UINT first_layer, UINT layers, bool attachment, std::shared_ptr<vk::VulkanImageView>& out,
                      com_ptr<ID3D11Texture2D>& texture);

  std::shared_ptr<vk::VulkanDevice> back_;
  D3D_FEATURE_LEVEL level_;
  ID3D11DeviceContext* immediate_ = nullptr;
  std::mutex state_mutex_;
  StateSet<BlendKey, ID3D11BlendState> blends_;
  StateSet<DepthKey, ID3D11DepthStencilState> depths_;
  StateSet<RasterKey, ID3D11RasterizerState> rasters_;
  StateSet<SamplerKey, ID3D11SamplerState> samplers_;
  StateSet<LayoutKey, ID3D11InputLayout> layouts_;
  com_ptr<ID3D11BlendState> default_blend_;
  com_ptr<ID3D11DepthStencilState> default_depth_;
  com_ptr<ID3D11RasterizerState> default_raster_;
  std::array<std::atomic<std::uint64_t>, kDrawSkipReasons> skipped_draws_{};
};

// Creates a device and its immediate context on `adapter` (null: the
// preferred adapter). Out pointers are cleared first; a failure gives
// E_INVALIDARG for bad arguments and DXGI_ERROR_UNSUPPORTED when no Vulkan
// device qualifies.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver_type, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* feature_levels, UINT feature_level_count, UINT sdk_version,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* feature_level, ID3D11DeviceContext** context);

} // namespace ostrel::platform
