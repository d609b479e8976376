/*
 * Shows finished images in a window by blitting each into a swapchain image and presenting that.
 * build() chooses format, mode and size from what the surface offers and fills a Chain; present()
 * hands the executor a job that acquires, copies, waits and presents. The job captures shared
 * pointers to the Chain, the source and the failure slot, not the VulkanSwapchain itself. CPU
 * waits on the Chain's single fence order the steps, so no semaphores are used. Lasting failures
 * travel back through the failure slot, which take_failure() empties.
 */
#include "platform/gpu/vk_swapchain.h"

#include <algorithm>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "platform/gpu/vk_device.h"
#include "platform/gpu/vk_faults.h"

namespace ostrel::platform::vk {

namespace {

// Any result but VK_SUCCESS throws, VK_INCOMPLETE and VK_SUBOPTIMAL_KHR included, so a caller that
// accepts one of those must test for it first.
void check(VkResult r, const char* what) {
  if (r != VK_SUCCESS)
    throw std::runtime_error(std::string(what) + " failed (" + std::to_string(r) + ")");
}

// Results after which this chain cannot present again: its owner is told.
bool ends_the_chain(VkResult r) {
  return r == VK_ERROR_OUT_OF_HOST_MEMORY || r == VK_ERROR_OUT_OF_DEVICE_MEMORY || r == VK_ERROR_DEVICE_LOST ||
         r == VK_ERROR_SURFACE_LOST_KHR;
}

} // namespace

// What the executor's present job needs; shared so that a queued present
// keeps it alive past a resize.
struct VulkanSwapchain::Chain {
  VkDevice device = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  std::vector<VkImage> images;
  VkExtent2D extent{};
  ~Chain() {
    // Vulkan ignores null handles here, so a Chain that build() left half made on a throw is
    // cleaned up as well.
    vkDestroyFence(device, fence, nullptr);
    vkDestroyCommandPool(device, pool, nullptr);
    vkDestroySwapchainKHR(device, swapchain, nullptr);
  }
};

VulkanSwapchain::VulkanSwapchain(std::shared_ptr<VulkanDevice> device, VkSurfaceKHR surface, std::uint32_t width,
                                 std::uint32_t height, bool vsync)
    : device_(std::move(device)), surface_(surface), vsync_(vsync) {
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(device_->physical(), device_->queue_family(), surface_, &supported);
  if (!supported || !device_->swapchain_supported()) {
    // The surface is owned from the start, but the destructor does not run for a constructor that
    // throws, so each failing path destroys it by hand.
    vkDestroySurfaceKHR(device_->instance().handle(), surface_, nullptr);
    throw std::runtime_error("the GPU cannot present to this window");
  }
  try {
    build(width, height);
  } catch (...) {
    vkDestroySurfaceKHR(device_->instance().handle(), surface_, nullptr);
    throw;
  }
}

VulkanSwapchain::~VulkanSwapchain() {
  device_->executor().wait_idle();
  chain_.reset();
  vkDestroySurfaceKHR(device_->instance().handle(), surface_, nullptr);
}

void VulkanSwapchain::resize(std::uint32_t width, std::uint32_t height) {
  device_->executor().wait_idle();
  build(width, height);
}

void VulkanSwapchain::build(std::uint32_t width, std::uint32_t height) {
  VkPhysicalDevice pd = device_->physical();
  // Every query is checked: a driver short of memory leaves its outputs
  // unwritten, and a chain made from them is garbage.
  VkSurfaceCapabilitiesKHR caps;
  check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(pd, surface_, &caps), "surface query");
  std::uint32_t count = 0;
  check(vkGetPhysicalDeviceSurfaceFormatsKHR(pd, surface_, &count, nullptr), "surface format query");
  std::vector<VkSurfaceFormatKHR> formats(count);
  check(vkGetPhysicalDeviceSurfaceFormatsKHR(pd, surface_, &count, formats.data()), "surface format query");
  // The second call may return fewer entries than the first announced; the unfilled tail is
  // dropped. More entries would give VK_INCOMPLETE, on which check() throws.
  formats.resize(count);
  VkSurfaceFormatKHR format{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  // There is no early exit, so the last matching entry wins, with its own colour space:
  // B8G8R8A8_UNORM followed by R8G8B8A8_UNORM gives R8G8B8A8_UNORM.
  for (const auto& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM)
      format = f;
  if (format.format == VK_FORMAT_UNDEFINED)
    throw std::runtime_error("window offers no 8-bit UNORM format");
  check(vkGetPhysicalDeviceSurfacePresentModesKHR(pd, surface_, &count, nullptr), "present mode query");
  std::vector<VkPresentModeKHR> modes(count);
  check(vkGetPhysicalDeviceSurfacePresentModesKHR(pd, surface_, &count, modes.data()), "present mode query");
  modes.resize(count);
  // Vulkan guarantees FIFO, so it needs no look-up and serves as the fallback when vsync is off
  // but IMMEDIATE is not offered.
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  if (!vsync_ && std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end())
    mode = VK_PRESENT_MODE_IMMEDIATE_KHR;

  // A current width of 0xffffffff means the surface leaves the size to the swapchain; otherwise
  // the surface's own size overrides the one asked for.
  VkExtent2D extent{width, height};
  if (caps.currentExtent.width != 0xffffffffu)
    extent = caps.currentExtent;
  extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
  extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);

  auto chain = std::make_shared<Chain>();
  chain->device = device_->handle();
  VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  ci.surface = surface_;
  // At least two images, within the surface's limits, where a maximum of 0 means no limit: minimum
  // 1 and maximum 0 give 2, minimum 3 and maximum 8 give 3, minimum 1 and maximum 1 give 1.
  ci.minImageCount = std::max(2u, caps.minImageCount);
  if (caps.maxImageCount)
    ci.minImageCount = std::min(ci.minImageCount, caps.maxImageCount);
  ci.imageFormat = format.format;
  ci.imageColorSpace = format.colorSpace;
  ci.imageExtent = extent;
  ci.imageArrayLayers = 1;
  ci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ci.preTransform = caps.currentTransform;
  // Opaque if offered, else the lowest supported bit, as x & -x keeps just that one: 0b0110 gives
  // 0b0010.
  ci.compositeAlpha =
      (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
          ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
          : static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
  ci.presentMode = mode;
  ci.clipped = VK_TRUE;
  ci.oldSwapchain = chain_ ? chain_->swapchain : VK_NULL_HANDLE;
  VkResult made = take_fault(FaultSite::swapchain_create);
  if (made == VK_SUCCESS)
    made = vkCreateSwapchainKHR(device_->handle(), &ci, nullptr, &chain->swapchain);
  check(made, "swapchain creation");
  check(vkGetSwapchainImagesKHR(device_->handle(), chain->swapchain, &count, nullptr), "swapchain image query");
  chain->images.resize(count);
  check(vkGetSwapchainImagesKHR(device_->handle(), chain->swapchain, &count, chain->images.data()),
        "swapchain image query");
  chain->images.resize(count);
  VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pi.queueFamilyIndex = device_->queue_family();
  check(vkCreateCommandPool(device_->handle(), &pi, nullptr, &chain->pool), "present command pool creation");
  VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  check(vkCreateFence(device_->handle(), &fi, nullptr, &chain->fence), "present fence creation");
  chain->extent = extent;
  // Replaced only once the new chain is complete; a throw above destroys the local one and leaves
  // chain_ and extent_ as they were.
  chain_ = std::move(chain);
  extent_ = extent;
}

// Reads and clears in one atomic step, so a failure stored by the executor thread meanwhile is not
// lost.
VkResult VulkanSwapchain::take_failure() { return failure_->exchange(VK_SUCCESS); }

std::uint64_t VulkanSwapchain::present(std::shared_ptr<VulkanImage> source) {
  std::shared_ptr<Chain> chain = chain_;
  return device_->executor().submit_job([chain, source, failure = failure_](VkQueue queue) {
    // A result that ends the chain is kept for its owner; the executor logs the throw.
    const auto fail = [&](VkResult r, const char* what) {
      if (ends_the_chain(r))
        failure->store(r);
      check(r, what);
    };
    VkDevice dev = chain->device;
    std::uint32_t index = 0;
    VkResult r = take_fault(FaultSite::acquire);
    if (r == VK_SUCCESS)
      r = vkAcquireNextImageKHR(dev, chain->swapchain, UINT64_MAX, VK_NULL_HANDLE, chain->fence, &index);
    // A suboptimal chain has still handed over an image, so the present goes on.
    if (r != VK_SUBOPTIMAL_KHR)
      fail(r, "acquire");
    // The acquire may return before the image is free to write; waiting here takes the place of a
    // semaphore on the submit.
    fail(vkWaitForFences(dev, 1, &chain->fence, VK_TRUE, UINT64_MAX), "acquire wait");
    vkResetFences(dev, 1, &chain->fence);

    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = chain->pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    // Without a command buffer the image acquired is never presented; the
    // chain cannot go on.
    fail(vkAllocateCommandBuffers(dev, &ai, &cmd), "present command buffer allocation");
    // Frees the command buffer on every way out of the job, throws included; declared after the
    // allocation so that it holds a real handle.
    struct Release {
      VkDevice dev;
      VkCommandPool pool;
      VkCommandBuffer cmd;
      ~Release() { vkFreeCommandBuffers(dev, pool, 1, &cmd); }
    } release{dev, chain->pool, cmd};
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    fail(vkBeginCommandBuffer(cmd, &bi), "present recording");
    VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    ib.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    ib.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // The old contents are dropped, which costs nothing as the blit covers the whole image.
    ib.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    ib.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    ib.image = chain->images[index];
    ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &ib);
    VkImageBlit blit{};
    blit.srcSubresource = blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {int(source->info().width), int(source->info().height), 1};
    blit.dstOffsets[1] = {int(chain->extent.width), int(chain->extent.height), 1};
    // A blit converts between the back buffer's and the window's byte order.
    vkCmdBlitImage(cmd, source->handle(), VK_IMAGE_LAYOUT_GENERAL, chain->images[index],
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
    ib.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // Presenting needs no access mask: vkQueuePresentKHR itself makes the finished image visible
    // to the display.
    ib.dstAccessMask = 0;
    ib.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    ib.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &ib);
    fail(vkEndCommandBuffer(cmd), "present recording");
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    // The present below waits on no semaphore, so the copy must be finished before it is queued;
    // the wait also lets Release free the command buffer.
    r = vkQueueSubmit(queue, 1, &si, chain->fence);
    if (r == VK_SUCCESS)
      r = vkWaitForFences(dev, 1, &chain->fence, VK_TRUE, UINT64_MAX);
    // The next present's acquire needs the fence unsignalled, so it is reset before fail() can
    // throw.
    vkResetFences(dev, 1, &chain->fence);
    fail(r, "present copy");
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.swapchainCount = 1;
    present.pSwapchains = &chain->swapchain;
    present.pImageIndices = &index;
    r = take_fault(FaultSite::present);
    if (r == VK_SUCCESS)
      r = vkQueuePresentKHR(queue, &present);
    // Only lasting failures throw here; others, such as VK_ERROR_OUT_OF_DATE_KHR, get a warning
    // and are not stored, and a suboptimal present counts as done.
    if (ends_the_chain(r))
      fail(r, "present");
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR)
      spdlog::warn("present failed ({})", static_cast<int>(r));
  });
}

} // namespace ostrel::platform::vk
