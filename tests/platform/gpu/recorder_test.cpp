// The back end's command recorder on its own: what it records reaches the
// right memory, and what it is given lives as long as the batch.

#include <cstring>
#include <memory>
#include <vector>

#include "gpu_fixture.h"
#include "platform/gpu/vk_device.h"
#include "platform/gpu/vk_recorder.h"

namespace ostrel::platform::test {
namespace {

// Small enough to check each texel: mip 0 is 4x4 and mip 1 is 2x2, in two layers, giving four
// subresources.
constexpr std::uint32_t kSide = 4, kMips = 2, kLayers = 2;
// Room for the largest subresource (mip 0) per subresource, mip-major within a layer.
constexpr VkDeviceSize kSlot = kSide * kSide * 4;

// Supplies images, views and host-visible buffers made directly on the back end, plus run() to
// record and execute one batch. Inherits the device and the validation check from GpuTest.
class RecorderTest : public GpuTest {
protected:
  std::shared_ptr<vk::VulkanImage> image() {
    vk::ImageInfo info;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.width = info.height = kSide;
    info.mips = kMips;
    info.layers = kLayers;
    // The transfer bits allow the clears and copies in both directions. The sampled bit is there
    // for the views, since Vulkan refuses a view of an image that has transfer usage alone.
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    auto image = std::make_shared<vk::VulkanImage>(device->back(), info);
    // In a batch of its own, which is gone once waited for: only the tests' batches hold the image.
    vk::Executor& executor = device->back()->executor();
    executor.wait(device->back()->run_setup([&](vk::Batch& b) { b.image_to_general(image); }));
    return image;
  }
  // The array view type lets one helper cover a single layer as well as several.
  std::shared_ptr<vk::VulkanImageView> view(const std::shared_ptr<vk::VulkanImage>& image, std::uint32_t mip,
                                            std::uint32_t mips, std::uint32_t layer, std::uint32_t layers) {
    return std::make_shared<vk::VulkanImageView>(
        image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_R8G8B8A8_UNORM,
        VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, mip, mips, layer, layers});
  }
  vk::BufferSlice host_buffer(VkDeviceSize bytes) {
    auto b = std::make_shared<vk::VulkanBuffer>(device->back(), bytes,
                                                VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                                vk::MemoryKind::host_visible);
    // The filler makes bytes that no copy has touched recognisable, which the tests use to detect
    // writes outside the intended range.
    std::memset(b->mapped(), 0xee, bytes);
    return {b, b->handle(), 0, bytes, b->mapped()};
  }
  // Describes a copy of one whole mip of one layer. The two zeros after the offset mean tightly
  // packed rows in the buffer. The side halves per mip: 4 at mip 0, 2 at mip 1.
  static VkBufferImageCopy region(VkDeviceSize offset, std::uint32_t mip, std::uint32_t layer) {
    const std::uint32_t side = std::max(1u, kSide >> mip);
    return {offset, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, mip, layer, 1}, {0, 0, 0}, {side, side, 1}};
  }
  // Records into a batch of its own, runs it and waits for it.
  template <class F> void run(F&& record) {
    vk::VulkanDevice& back = *device->back();
    auto batch = std::make_shared<vk::Batch>(back);
    vk::Recorder r(back, *batch);
    record(r);
    batch->finish();
    vk::Executor& executor = back.executor();
    executor.wait(executor.submit(std::move(batch)));
  }
};

// A clear covers its view's levels and layers and nothing else.
TEST_F(RecorderTest, ClearCoversExactlyTheViewsRange) {
  struct Case {
    std::uint32_t mip, mips, layer, layers;
  };
  // The cases are one subresource in the first corner, one in the last, both mips of one layer,
  // and one mip across both layers.
  for (const Case c : {Case{0, 1, 0, 1}, Case{1, 1, 1, 1}, Case{0, 2, 1, 1}, Case{1, 1, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << "mip " << c.mip << "+" << c.mips << " layer " << c.layer << "+" << c.layers);
    auto img = image();
    vk::BufferSlice out = host_buffer(kSlot * kMips * kLayers);
    run([&](vk::Recorder& r) {
      VkClearValue black{}, red{};
      black.color = {{0, 0, 0, 0}};
      red.color = {{1, 0, 0, 1}};
      r.clear(view(img, 0, kMips, 0, kLayers), VK_IMAGE_ASPECT_COLOR_BIT, black);
      // Both clears write the same memory, so without this barrier their order would be undefined
      // and black could win. The next barrier does the same for the copies that read the image.
      r.memory_barrier();
      r.clear(view(img, c.mip, c.mips, c.layer, c.layers), VK_IMAGE_ASPECT_COLOR_BIT, red);
      r.memory_barrier();
      // Each subresource gets its own 64-byte slot, at index l * kMips + m. Layer 1 mip 0 goes to
      // slot 2, byte 128; the check below uses the same formula.
      for (std::uint32_t l = 0; l < kLayers; ++l)
        for (std::uint32_t m = 0; m < kMips; ++m)
          r.copy_image_to_buffer(img, out, region(kSlot * (l * kMips + m), m, l));
    });
    for (std::uint32_t l = 0; l < kLayers; ++l)
      for (std::uint32_t m = 0; m < kMips; ++m) {
        const bool inside = m >= c.mip && m < c.mip + c.mips && l >= c.layer && l < c.layer + c.layers;
        const Rgba want = inside ? rgba(255, 0, 0, 255) : rgba(0, 0, 0, 0);
        const std::uint8_t* p = out.data + kSlot * (l * kMips + m);
        // Mip 1 fills just 16 bytes of its slot, so the loop stops at side * side texels and
        // leaves the filler bytes alone.
        const std::uint32_t side = std::max(1u, kSide >> m);
        for (std::uint32_t i = 0; i < side * side; ++i)
          ASSERT_EQ((Rgba{p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]}), want)
              << "layer " << l << " mip " << m << " texel " << i;
      }
  }
}

// Bytes go buffer -> image -> image -> buffer -> buffer, each step honouring its offsets.
TEST_F(RecorderTest, CopiesKeepBytesAndOffsets) {
  auto a = image(), b = image();
  // The extra 16 and 8 bytes make room for non-zero offsets, so a copy that ignored its offset
  // would deliver filler bytes or miss its place.
  vk::BufferSlice in = host_buffer(16 + kSlot), out = host_buffer(kSlot), moved = host_buffer(8 + kSlot);
  for (VkDeviceSize i = 0; i < kSlot; ++i)
    in.data[16 + i] = static_cast<std::uint8_t>(i * 7 + 1);
  run([&](vk::Recorder& r) {
    r.copy_buffer_to_image(in, a, region(16, 0, 1));
    // Each copy reads what the one before it wrote, so a barrier is needed between each pair.
    r.memory_barrier();
    // Source and destination differ in both mip and layer: mip 0 of layer 1 goes to mip 1 of layer
    // 0. Mixing up the two subresources would read or write the wrong one.
    const VkImageCopy copy{{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 1},
                           {0, 0, 0},
                           {VK_IMAGE_ASPECT_COLOR_BIT, 1, 0, 1},
                           {0, 0, 0},
                           {kSide / 2, kSide / 2, 1}};
    r.copy_image(a, b, copy);
    r.memory_barrier();
    r.copy_image_to_buffer(b, out, region(0, 1, 0));
    r.memory_barrier();
    // Moves 16 bytes, the size of the 2x2 result, from offset 0 to offset 8.
    const VkBufferCopy bytes{0, 8, kSlot / 4};
    r.copy_buffer(out, moved, 1, &bytes);
  });
  // The image copy took the top-left 2x2 texels of the 4x4 upload.
  for (std::uint32_t y = 0; y < kSide / 2; ++y)
    for (std::uint32_t x = 0; x < kSide / 2; ++x)
      for (std::uint32_t ch = 0; ch < 4; ++ch) {
        // The row length differs on the two sides: 4 texels in the upload, 2 in the results. Texel
        // (1,1) is at byte 36 of `in`, byte 12 of `out` and byte 20 of `moved`.
        const std::uint8_t want = in.data[16 + (y * kSide + x) * 4 + ch];
        EXPECT_EQ(out.data[(y * (kSide / 2) + x) * 4 + ch], want) << x << "," << y << " channel " << ch;
        EXPECT_EQ(moved.data[8 + (y * (kSide / 2) + x) * 4 + ch], want) << x << "," << y << " channel " << ch;
      }
  // The bytes just before and just after the copied range, 7 and 24, must still hold the filler.
  EXPECT_EQ(moved.data[7], 0xee);
  EXPECT_EQ(moved.data[8 + kSlot / 4], 0xee);
}

// What a call is given as a back object outlives the caller's references until the batch goes.
TEST_F(RecorderTest, KeepsWhatItIsGivenAliveWithTheBatch) {
  vk::VulkanDevice& back = *device->back();
  auto batch = std::make_shared<vk::Batch>(back);
  // Weak pointers observe the objects without keeping them alive themselves.
  std::vector<std::weak_ptr<vk::GpuResource>> given;
  {
    // The inner scope ends the recorder and the test's own references, so from there on the batch
    // is what keeps the objects alive.
    vk::Recorder r(back, *batch);
    auto img = image(), other = image();
    auto v = view(img, 0, 1, 0, 1);
    VkClearValue value{};
    r.clear(v, VK_IMAGE_ASPECT_COLOR_BIT, value);
    vk::BufferSlice staging = host_buffer(kSlot), upload = host_buffer(kSlot);
    r.copy_image_to_buffer(img, staging, region(0, 0, 0));
    r.copy_buffer_to_image(upload, other, region(0, 0, 0));
    const VkBufferCopy bytes{0, 0, 4};
    vk::BufferSlice from = host_buffer(4), to = host_buffer(4);
    r.copy_buffer(from, to, 1, &bytes);
    for (const std::shared_ptr<vk::GpuResource>& p : std::initializer_list<std::shared_ptr<vk::GpuResource>>{
             v, img, staging.owner, upload.owner, other, from.owner, to.owner})
      given.push_back(p);
  }
  for (std::size_t i = 0; i < given.size(); ++i)
    EXPECT_FALSE(given[i].expired()) << "object " << i;
  batch->finish();
  vk::Executor& executor = back.executor();
  // Passes a copy of the pointer, so the test still holds the batch until the reset below. After
  // that and the wait for idle, nothing should refer to the objects.
  executor.wait(executor.submit(batch));
  batch.reset();
  executor.wait_idle();
  for (std::size_t i = 0; i < given.size(); ++i)
    EXPECT_TRUE(given[i].expired()) << "object " << i;
}

} // namespace
} // namespace ostrel::platform::test
