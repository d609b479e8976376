#pragma once
// How each supported DXGI format is stored in Vulkan: the image format, the
// bytes per texel a CPU copy sees, and the aspects a view reads.

#include <cstdint>

#include <vulkan/vulkan.h>

#include "platform/gpu/d3d11_types.h"

namespace ostrel::platform {

struct FormatInfo {
  VkFormat vk = VK_FORMAT_UNDEFINED;
  std::uint32_t bytes = 0; // per texel in CPU copies (depth aspect only for depth formats)
  bool depth = false;      // stored as a depth(-stencil) image
  bool stencil = false;    // the depth image also has stencil
  bool view_only = false;  // SRV/typeless formats that only name a depth image's depth aspect
};

// Format of an image or view; vk is VK_FORMAT_UNDEFINED when unsupported.
// `depth_bind` picks the depth storage for typeless formats.
FormatInfo format_info(DXGI_FORMAT format, bool depth_bind = false);

struct VertexFormat {
  VkFormat vk = VK_FORMAT_UNDEFINED;
  std::uint32_t bytes = 0;
};

// Format of vertex attributes; vk is VK_FORMAT_UNDEFINED when unsupported.
VertexFormat vertex_format(DXGI_FORMAT format);

} // namespace ostrel::platform
