#pragma once
// Views and state objects. Views name a texture's subresources through a
// Vulkan image view; state objects hold their description already turned
// into Vulkan terms (translated once, at creation). All immutable.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/d3d11_resources.h"
#include "platform/gpu/spirv_module.h"
#include "platform/gpu/vk_executor.h"
#include "platform/gpu/vk_instance.h"
#include "platform/gpu/vk_pipeline_cache.h"

namespace ostrel::platform {

// Shared shape of the three texture views.
template <class Desc> class TextureView : public ID3D11DeviceChild {
public:
  TextureView(ID3D11Device* device, com_ptr<ID3D11Texture2D> texture, const Desc& desc,
              std::shared_ptr<vk::VulkanImageView> view)
      : ID3D11DeviceChild(device), texture_(std::move(texture)), desc_(desc), view_(std::move(view)) {}
  void GetDesc(Desc* desc) const { *desc = desc_; }
  // Gives the viewed resource with a reference added.
  void GetResource(ID3D11Resource** resource) const {
    texture_->AddRef();
    *resource = texture_.get();
  }
  ID3D11Texture2D* texture() const { return texture_.get(); }
  const std::shared_ptr<vk::VulkanImageView>& view() const { return view_; }

private:
  com_ptr<ID3D11Texture2D> texture_;
  Desc desc_;
  std::shared_ptr<vk::VulkanImageView> view_;
};

class ID3D11ShaderResourceView : public TextureView<D3D11_SHADER_RESOURCE_VIEW_DESC> {
  using TextureView::TextureView;
};
class ID3D11RenderTargetView : public TextureView<D3D11_RENDER_TARGET_VIEW_DESC> {
  using TextureView::TextureView;
};
class ID3D11DepthStencilView : public TextureView<D3D11_DEPTH_STENCIL_VIEW_DESC> {
  using TextureView::TextureView;
};

// Work whose completion the immediate context can be asked about.
class ID3D11Asynchronous : public ID3D11DeviceChild {
public:
  using ID3D11DeviceChild::ID3D11DeviceChild;
  UINT GetDataSize() const { return sizeof(BOOL); }
};

// An event query: End marks everything submitted so far; GetData tells
// whether the GPU has finished it. Reused queries take the newest End.
class ID3D11Query : public ID3D11Asynchronous {
public:
  ID3D11Query(ID3D11Device* device, const D3D11_QUERY_DESC& desc) : ID3D11Asynchronous(device), desc_(desc) {}
  void GetDesc(D3D11_QUERY_DESC* desc) const { *desc = desc_; }
  // The executor serial of the last End; 0 before the first.
  std::uint64_t serial() const { return serial_.load(); }
  void set_serial(std::uint64_t serial) { serial_.store(serial); }

private:
  D3D11_QUERY_DESC desc_;
  std::atomic<std::uint64_t> serial_{0};
};

// The debug layer's message store: the validation layer's warnings and
// errors on the device's instance. Only a device made with
// D3D11_CREATE_DEVICE_DEBUG (and the layer installed) has one.
class ID3D11InfoQueue : public IUnknown {
public:
  explicit ID3D11InfoQueue(std::shared_ptr<vk::VulkanInstance> instance)
      : instance_(std::move(instance)), cleared_(instance_->validation_messages()) {}
  // Messages reported since the queue was made or last cleared.
  UINT64 GetNumStoredMessages() const { return instance_->validation_messages() - cleared_.load(); }
  void ClearStoredMessages() { cleared_.store(instance_->validation_messages()); }

private:
  std::shared_ptr<vk::VulkanInstance> instance_;
  std::atomic<std::uint64_t> cleared_;
};

// Shared shape of the state objects: the description and its translation.
template <class Desc, class Back> class StateObject : public ID3D11DeviceChild {
public:
  StateObject(ID3D11Device* device, const Desc& desc, Back back)
      : ID3D11DeviceChild(device), desc_(desc), back_(std::move(back)) {}
  void GetDesc(Desc* desc) const { *desc = desc_; }
  const Back& back() const { return back_; }

private:
  Desc desc_;
  Back back_;
};

class ID3D11BlendState : public StateObject<D3D11_BLEND_DESC, vk::BlendState> {
  using StateObject::StateObject;
};
class ID3D11DepthStencilState : public StateObject<D3D11_DEPTH_STENCIL_DESC, vk::DepthState> {
  using StateObject::StateObject;
};
class ID3D11RasterizerState : public StateObject<D3D11_RASTERIZER_DESC, vk::RasterState> {
  using StateObject::StateObject;
};
class ID3D11SamplerState : public StateObject<D3D11_SAMPLER_DESC, vk::SamplerStates> {
  using StateObject::StateObject;
};
class ID3D11InputLayout : public StateObject<std::vector<D3D11_INPUT_ELEMENT_DESC>, std::vector<vk::VertexElement>> {
  using StateObject::StateObject;
};

// Shared shape of the shader objects: the loaded module.
class ShaderObject : public ID3D11DeviceChild {
public:
  ShaderObject(ID3D11Device* device, vk::SpirvModule module) : ID3D11DeviceChild(device), module_(std::move(module)) {}
  const vk::SpirvModule& module() const { return module_; }

private:
  vk::SpirvModule module_;
};

class ID3D11VertexShader : public ShaderObject {
  using ShaderObject::ShaderObject;
};
class ID3D11PixelShader : public ShaderObject {
  using ShaderObject::ShaderObject;
};
class ID3D11GeometryShader : public ShaderObject {
  using ShaderObject::ShaderObject;
};
class ID3D11ClassInstance;
class ID3D11ClassLinkage;

// Recorded work of a deferred context, executed by the immediate context.
class ID3D11CommandList : public ID3D11DeviceChild {
public:
  ID3D11CommandList(ID3D11Device* device, std::shared_ptr<vk::Batch> batch)
      : ID3D11DeviceChild(device), batch_(std::move(batch)) {}
  const std::shared_ptr<vk::Batch>& batch() const { return batch_; }

private:
  std::shared_ptr<vk::Batch> batch_;
};

} // namespace ostrel::platform
