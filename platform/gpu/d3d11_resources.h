#pragma once
// Device children and the two resource kinds: ID3D11Buffer and
// ID3D11Texture2D. Immutable after creation except a renamed buffer's
// current storage. Lock: a buffer's `slice_mutex_` guards its current slice.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gpu/com_ptr.h"
#include "platform/gpu/d3d11_format.h"
#include "platform/gpu/d3d11_types.h"
#include "platform/gpu/vk_resources.h"

namespace ostrel::platform {

class ID3D11Device;

// Base of everything a device makes. Each object has a process-unique id
// (pipeline keys use ids, never addresses that could be reused).
class ID3D11DeviceChild : public IUnknown {
public:
  // Gives the creating device with a reference added.
  void GetDevice(ID3D11Device** device);
  std::uint64_t unique_id() const { return id_; }

protected:
  explicit ID3D11DeviceChild(ID3D11Device* device);
  ID3D11Device* device_;

private:
  std::uint64_t id_;
};

enum D3D11_RESOURCE_DIMENSION : UINT {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
};

class ID3D11Resource : public ID3D11DeviceChild {
public:
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) const { *dimension = dimension_; }

protected:
  ID3D11Resource(ID3D11Device* device, D3D11_RESOURCE_DIMENSION dimension)
      : ID3D11DeviceChild(device), dimension_(dimension) {}

private:
  D3D11_RESOURCE_DIMENSION dimension_;
};

// A buffer. Constant and dynamic buffers live in renamed slices (an update
// or a discarding map moves them to fresh memory, so work recorded before
// keeps what it saw); staging buffers in host memory; others in GPU memory.
class ID3D11Buffer : public ID3D11Resource {
public:
  ID3D11Buffer(ID3D11Device* device, const D3D11_BUFFER_DESC& desc, std::shared_ptr<vk::VulkanBuffer> storage);
  void GetDesc(D3D11_BUFFER_DESC* desc) const { *desc = desc_; }
  const D3D11_BUFFER_DESC& desc() const { return desc_; }

  bool renamed() const { return !storage_; }
  // The memory the GPU reads now.
  vk::BufferSlice current() const;
  void rename(vk::BufferSlice slice);
  const std::shared_ptr<vk::VulkanBuffer>& storage() const { return storage_; }

private:
  D3D11_BUFFER_DESC desc_;
  std::shared_ptr<vk::VulkanBuffer> storage_;
  mutable std::mutex slice_mutex_;
  vk::BufferSlice slice_;
};

// Where one subresource of a staging texture sits in its host buffer.
struct StagingLayout {
  VkDeviceSize offset = 0;
  UINT row_pitch = 0;
  UINT depth_pitch = 0;
  UINT width = 0, height = 0;
};

// A 2D texture (array, cube, mip chain, MSAA). Non-staging textures are
// Vulkan images; staging textures are host buffers laid out per subresource.
class ID3D11Texture2D : public ID3D11Resource {
public:
  ID3D11Texture2D(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, const FormatInfo& format,
                  std::shared_ptr<vk::VulkanImage> image, std::shared_ptr<vk::VulkanBuffer> staging,
                  std::vector<StagingLayout> layout);
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) const { *desc = desc_; }
  const D3D11_TEXTURE2D_DESC& desc() const { return desc_; }
  const FormatInfo& format() const { return format_; }
  const std::shared_ptr<vk::VulkanImage>& image() const { return image_; }
  const std::shared_ptr<vk::VulkanBuffer>& staging() const { return staging_; }
  const StagingLayout& staging_layout(UINT subresource) const { return layout_[subresource]; }
  UINT subresource_count() const { return desc_.MipLevels * desc_.ArraySize; }
  const vk::GpuResource* gpu() const;

private:
  D3D11_TEXTURE2D_DESC desc_;
  FormatInfo format_;
  std::shared_ptr<vk::VulkanImage> image_;
  std::shared_ptr<vk::VulkanBuffer> staging_;
  std::vector<StagingLayout> layout_;
};

} // namespace ostrel::platform
