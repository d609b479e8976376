#pragma once
// What a window gives the GPU stand-in: a Vulkan surface and its client size.
// The window stand-in implements it; swap chains take it as their output
// window (HWND). Header only, so the GPU stand-in needs no window library.

#include <cstdint>

#include <vulkan/vulkan_core.h>

namespace ostrel::platform {

class NativeWindow {
public:
  virtual ~NativeWindow() = default;

  // Creates a surface of this window on `instance` (which enabled the
  // extensions of required_instance_extensions()).
  virtual VkResult create_vulkan_surface(VkInstance instance, VkSurfaceKHR* surface) const = 0;

  // Size of the client area in pixels; 0 x 0 while minimised.
  virtual void client_size(std::uint32_t& width, std::uint32_t& height) const = 0;
};

// A window handle as the platform passes it around.
using HWND = NativeWindow*;

// Instance extensions a surface of this platform's windows needs
// ("VK_KHR_surface", "VK_KHR_xlib_surface"); null-terminated names.
inline constexpr const char* window_surface_extensions[] = {"VK_KHR_surface", "VK_KHR_xlib_surface"};

} // namespace ostrel::platform
