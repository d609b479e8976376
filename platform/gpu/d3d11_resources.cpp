/*
 * Gives device children their ids and hands out the memory behind buffers and textures. A buffer
 * built with storage_ keeps that memory for life; one built without it reads whatever slice
 * rename() last stored, which current() copies out under the lock.
 */
#include "platform/gpu/d3d11_resources.h"

#include <atomic>

#include "platform/gpu/d3d11_device.h"

namespace ostrel::platform {

namespace {
// Starts at 1, which leaves 0 free to mean no object.
std::atomic<std::uint64_t> next_id{1};
}

ID3D11DeviceChild::ID3D11DeviceChild(ID3D11Device* device) : device_(device), id_(next_id.fetch_add(1)) {}

void ID3D11DeviceChild::GetDevice(ID3D11Device** device) {
  device_->AddRef();
  *device = device_;
}

ID3D11Buffer::ID3D11Buffer(ID3D11Device* device, const D3D11_BUFFER_DESC& desc,
                           std::shared_ptr<vk::VulkanBuffer> storage)
    : ID3D11Resource(device, D3D11_RESOURCE_DIMENSION_BUFFER), desc_(desc), storage_(std::move(storage)) {}

// storage_ is fixed at construction, so that path needs no lock. Before the first rename() the
// slice is default-constructed.
vk::BufferSlice ID3D11Buffer::current() const {
  if (storage_)
    return {storage_, storage_->handle(), 0, storage_->size(), storage_->mapped()};
  std::lock_guard lock(slice_mutex_);
  return slice_;
}

void ID3D11Buffer::rename(vk::BufferSlice slice) {
  std::lock_guard lock(slice_mutex_);
  slice_ = std::move(slice);
}

ID3D11Texture2D::ID3D11Texture2D(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, const FormatInfo& format,
                                 std::shared_ptr<vk::VulkanImage> image, std::shared_ptr<vk::VulkanBuffer> staging,
                                 std::vector<StagingLayout> layout)
    : ID3D11Resource(device, D3D11_RESOURCE_DIMENSION_TEXTURE2D), desc_(desc), format_(format),
      image_(std::move(image)), staging_(std::move(staging)), layout_(std::move(layout)) {}

// The cast gives both branches a common pointer type.
const vk::GpuResource* ID3D11Texture2D::gpu() const {
  return image_ ? static_cast<const vk::GpuResource*>(image_.get()) : staging_.get();
}

} // namespace ostrel::platform
