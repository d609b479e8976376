/*
 * Translates DXGI formats into Vulkan ones through two independent switch tables, one for images
 * and views, one for vertex attributes. Neither keeps state or reports an error: an unlisted
 * format gives a default-constructed result with VK_FORMAT_UNDEFINED and 0 bytes, so vk has to be
 * tested before the rest is used. The flags after the byte count are filled by position: depth,
 * stencil, view_only.
 */
#include "platform/gpu/d3d11_format.h"

namespace ostrel::platform {

FormatInfo format_info(DXGI_FORMAT format, bool depth_bind) {
  switch (format) {
  case DXGI_FORMAT_R8G8B8A8_UNORM:
  case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    return {VK_FORMAT_R8G8B8A8_UNORM, 4};
  case DXGI_FORMAT_B8G8R8A8_UNORM:
    return {VK_FORMAT_B8G8R8A8_UNORM, 4};
  case DXGI_FORMAT_R16G16B16A16_UNORM:
    return {VK_FORMAT_R16G16B16A16_UNORM, 8};
  case DXGI_FORMAT_R32G32B32A32_FLOAT:
  case DXGI_FORMAT_R32G32B32A32_TYPELESS:
    return {VK_FORMAT_R32G32B32A32_SFLOAT, 16};
  case DXGI_FORMAT_R8_UNORM:
    return {VK_FORMAT_R8_UNORM, 1};
  case DXGI_FORMAT_R8G8_UNORM:
    return {VK_FORMAT_R8G8_UNORM, 2};
  case DXGI_FORMAT_R16_UNORM:
    return {VK_FORMAT_R16_UNORM, 2};
  case DXGI_FORMAT_R16G16_UNORM:
    return {VK_FORMAT_R16G16_UNORM, 4};
  case DXGI_FORMAT_R32_FLOAT:
    return {VK_FORMAT_R32_SFLOAT, 4};
  case DXGI_FORMAT_R32G32_FLOAT:
    return {VK_FORMAT_R32G32_SFLOAT, 8};
  case DXGI_FORMAT_D16_UNORM:
    return {VK_FORMAT_D16_UNORM, 2, true};
  case DXGI_FORMAT_D32_FLOAT:
    return {VK_FORMAT_D32_SFLOAT, 4, true};
  // R24G8_TYPELESS gives the depth image even when depth_bind is false, unlike R32_TYPELESS below.
  case DXGI_FORMAT_D24_UNORM_S8_UINT:
  case DXGI_FORMAT_R24G8_TYPELESS:
    return {VK_FORMAT_D24_UNORM_S8_UINT, 4, true, true};
  case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
  case DXGI_FORMAT_R32G8X24_TYPELESS:
    // The DXGI texel takes 8 bytes; 4 is the depth aspect alone.
    return {VK_FORMAT_D32_SFLOAT_S8_UINT, 4, true, true};
  // Depth read as red: a depth image seen through its depth aspect.
  case DXGI_FORMAT_R24_UNORM_X8_TYPELESS:
    return {VK_FORMAT_D24_UNORM_S8_UINT, 4, true, true, true};
  case DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS:
    return {VK_FORMAT_D32_SFLOAT_S8_UINT, 4, true, true, true};
  // A typeless format with two storages: the same texture asked for with a different depth_bind
  // gets a different vk, D32_SFLOAT or R32_SFLOAT.
  case DXGI_FORMAT_R32_TYPELESS:
    return depth_bind ? FormatInfo{VK_FORMAT_D32_SFLOAT, 4, true} : FormatInfo{VK_FORMAT_R32_SFLOAT, 4};
  case DXGI_FORMAT_R16_TYPELESS:
    return depth_bind ? FormatInfo{VK_FORMAT_D16_UNORM, 2, true} : FormatInfo{VK_FORMAT_R16_UNORM, 2};
  default:
    return {};
  }
}

// Knows the 12-byte three-component and the UINT formats, which format_info leaves undefined.
VertexFormat vertex_format(DXGI_FORMAT format) {
  switch (format) {
  case DXGI_FORMAT_R32_FLOAT:
    return {VK_FORMAT_R32_SFLOAT, 4};
  case DXGI_FORMAT_R32G32_FLOAT:
    return {VK_FORMAT_R32G32_SFLOAT, 8};
  case DXGI_FORMAT_R32G32B32_FLOAT:
    return {VK_FORMAT_R32G32B32_SFLOAT, 12};
  case DXGI_FORMAT_R32G32B32A32_FLOAT:
    return {VK_FORMAT_R32G32B32A32_SFLOAT, 16};
  case DXGI_FORMAT_R32_UINT:
    return {VK_FORMAT_R32_UINT, 4};
  case DXGI_FORMAT_R32G32_UINT:
    return {VK_FORMAT_R32G32_UINT, 8};
  case DXGI_FORMAT_R32G32B32_UINT:
    return {VK_FORMAT_R32G32B32_UINT, 12};
  case DXGI_FORMAT_R32G32B32A32_UINT:
    return {VK_FORMAT_R32G32B32A32_UINT, 16};
  case DXGI_FORMAT_R8G8B8A8_UNORM:
    return {VK_FORMAT_R8G8B8A8_UNORM, 4};
  default:
    return {};
  }
}

} // namespace ostrel::platform
