// Read-back queue: same-size reads, rescaled reads queued in their own call,
// reads taken without waiting, and the refusal of a bad view index.
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <stdexcept>

#include "backend/passes/gpu_to_cpu.h"
#include "copies_test_support.h"

namespace {

using namespace copies_test;
using tex_utils::GpuToCpu;

class GpuToCpuTest : public test_support::GpuTest {
protected:
  std::shared_ptr<Texture> texture(std::uint32_t w, std::uint32_t h, Rgba colour) {
    const utils::Image image = solid(w, h, colour);
    return colour_texture(*ctx, "read me", w, h, &image);
  }
};

TEST_F(GpuToCpuTest, SameSizeReadsArriveInOrder) {
  GpuToCpu transfer(*device);
  EXPECT_TRUE(transfer.fetch().empty());
  const Rgba first = {10, 20, 30, 40};
  const Rgba second = {50, 60, 70, 80};
  transfer.schedule_transfer(texture(6, 4, first), {6, 4}, 0);
  transfer.schedule_transfer(texture(6, 4, second), {6, 4}, 0);
  for (const Rgba& expected : {first, second}) {
    const GpuToCpu::Images images = transfer.fetch();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->meta.size, (utils::ImgSize{6, 4}));
    EXPECT_TRUE(all_pixels_near(*images[0], expected));
  }
  EXPECT_TRUE(transfer.fetch().empty());
}

// The rescaled read is queued in the call that asks for it, behind the copy: its picture is there before the
// next call's.
TEST_F(GpuToCpuTest, RescaledReadIsQueuedInItsOwnCall) {
  GpuToCpu transfer(*device);
  const Rgba big = {200, 100, 50, 255};
  const Rgba exact = {1, 2, 3, 4};
  transfer.schedule_transfer(texture(16, 12, big), {8, 6}, 0);
  GpuToCpu::Images rescaled = transfer.fetch();
  ASSERT_EQ(rescaled.size(), 1u);
  EXPECT_EQ(rescaled[0]->meta.size, (utils::ImgSize{8, 6}));
  EXPECT_EQ(rescaled[0]->meta.format, utils::pixel::rgba8);
  EXPECT_TRUE(all_pixels_near(*rescaled[0], big, 1));
  EXPECT_TRUE(transfer.fetch().empty());

  // A rescale of another picture into the same copy target, then a read of a picture of the size: each read
  // has its own picture.
  const Rgba other = {20, 220, 120, 255};
  transfer.schedule_transfer(texture(16, 12, other), {8, 6}, 0);
  transfer.schedule_transfer(texture(8, 6, exact), {8, 6}, 0);
  transfer.schedule_transfer(texture(16, 12, big), {8, 6}, 0);
  std::deque<std::future<GpuToCpu::Images>> taken = transfer.take_reads();
  EXPECT_TRUE(transfer.fetch().empty()) << "taken reads leave the queue";
  ASSERT_EQ(taken.size(), 3u);
  const Rgba expected[] = {other, exact, big};
  for (std::size_t k = 0; k < taken.size(); ++k) {
    const GpuToCpu::Images images = taken[k].get();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(all_pixels_near(*images[0], expected[k], 1)) << "read " << k;
  }
}

TEST_F(GpuToCpuTest, BadViewIndexLeavesTheQueueAlone) {
  GpuToCpu transfer(*device);
  const Rgba colour = {7, 7, 7, 7};
  auto tex = texture(4, 4, colour);
  transfer.schedule_transfer(tex, {4, 4}, 0);
  for (const utils::ImgSize size : {utils::ImgSize{4, 4}, utils::ImgSize{2, 2}}) {
    try {
      transfer.schedule_transfer(tex, size, 1);
      ADD_FAILURE() << "index 1 accepted";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
  }
  const GpuToCpu::Images images = transfer.fetch();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(all_pixels_near(*images[0], colour));
  EXPECT_TRUE(transfer.fetch().empty());
}

} // namespace
