// Colour and depth copies through the copy pass, and the plain view copy of
// the screen copier, read back from lavapipe.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "backend/passes/screen_texture_copier.h"
#include "backend/passes/texture_copy_pass.h"
#include "copies_test_support.h"

namespace {

using namespace copies_test;
using tex_utils::TextureCopyPass;

class CopyTest : public test_support::GpuTest {
protected:
  std::shared_ptr<Texture> colour(const std::string& name, std::uint32_t w, std::uint32_t h,
                                  const utils::Image& image) {
    return colour_texture(*ctx, name, w, h, &image);
  }
  // Returns the image by value, so the result outlives the pointer it was read through.
  utils::Image read(const Texture& texture) { return *test_support::read_level0(*ctx, texture); }
};

// Distinct bytes in every channel of every pixel.
utils::Image pattern(std::uint32_t w, std::uint32_t h) {
  utils::Image image({w, h}, utils::pixel::rgba8);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    // 37 is odd, so the bytes repeat only after 256 steps: the 192 bytes of an 8 x 6 image all
    // differ. For example, i = 0 gives 11 and i = 7 gives 270 & 0xFF = 14. A shifted or swapped
    // copy therefore shows up in the comparison.
    image.data[i] = static_cast<unsigned char>((i * 37 + 11) & 0xFF);
  }
  return image;
}

TEST_F(CopyTest, SameSizeCopyIsExactAndTargetsTheDestination) {
  TextureCopyPass pass(*device);
  EXPECT_EQ(pass.target(), nullptr);
  // With nothing copied yet there is no target, and execute must accept that quietly.
  EXPECT_NO_THROW(pass.execute());

  const utils::Image source = pattern(8, 6);
  auto src = colour("src", 8, 6, source);
  auto dst = colour("dst", 8, 6, solid(8, 6, {9, 9, 9, 9}));
  pass.copy(src, dst);
  // The target is known as soon as the copy is recorded; the pixels are only read after execute.
  EXPECT_EQ(pass.target(), dst);
  pass.execute();
  EXPECT_EQ(read(*dst).data, source.data);
}

TEST_F(CopyTest, OnlyAnEnabledBlendKeepsTheDestination) {
  const Rgba under = {0, 0, 255, 255};
  const TextureCopyPass::Blend alpha{true, 6, 7, 6, 7};
  // Same numbers as alpha with the flag off, so any difference between the two results comes from
  // the flag alone.
  const TextureCopyPass::Blend off{false, 6, 7, 6, 7};
  struct Case {
    const char* name;
    std::optional<TextureCopyPass::Blend> blend;
    Rgba source;
    Rgba expected;
    int tolerance;
  };
  // The half alpha row works out as red 255 * 128/255 = 128, blue 255 * 127/255 = 127, and alpha
  // 128 * 128/255 + 127, about 191. The tolerance of 2 leaves room for rounding; the other rows
  // must match exactly.
  const Case cases[] = {
      {"no blend replaces", std::nullopt, {255, 0, 0, 0}, {255, 0, 0, 0}, 0},
      {"disabled blend replaces", off, {255, 0, 0, 0}, {255, 0, 0, 0}, 0},
      {"transparent source over kept contents", alpha, {255, 0, 0, 0}, under, 0},
      {"half alpha mixes", alpha, {255, 0, 0, 128}, {128, 0, 127, 191}, 2},
  };
  TextureCopyPass pass(*device);
  for (const Case& c : cases) {
    auto src = colour("src", 4, 4, solid(4, 4, c.source));
    // A fresh destination per case, so no blend builds on the result of the one before.
    auto dst = colour("dst", 4, 4, solid(4, 4, under));
    pass.copy(src, dst, c.blend);
    pass.execute();
    EXPECT_TRUE(all_pixels_near(read(*dst), c.expected, c.tolerance)) << c.name;
  }
}

TEST_F(CopyTest, ResizedCopiesStretchIntoATargetPerSize) {
  // Quadrants red, green / blue, white; sampled away from the edges, where
  // the wrapping sampler mixes in the opposite side.
  utils::Image quads({4, 4}, utils::pixel::rgba8);
  const Rgba colours[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      // Rows are packed with four bytes a pixel. Pixel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24
      // and takes colours[0][1], green.
      std::memcpy(quads.data.data() + (y * 4 + x) * 4, colours[y / 2][x / 2].data(), 4);
    }
  }
  auto src = colour("src", 4, 4, quads);
  TextureCopyPass pass(*device);
  pass.copy_resized(src, {8, 8});
  // Holding this pointer keeps the first target alive, so the later comparisons cannot be fooled
  // by a new texture at the same address.
  const auto first = pass.target();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "Texture Copy Target Texture");
  EXPECT_EQ(first->views.at(0).meta.format, utils::pixel::rgba8);
  EXPECT_EQ(first->views.at(0).meta.size, (utils::ImgSize{8, 8}));
  pass.execute();
  const utils::Image out = read(*first);
  // Pixel 2 of 8 has its centre at 2.5 / 8 * 4 = 1.25 in source pixels, between the centres 0.5
  // and 1.5 of two pixels of one quadrant. Pixel 5 lands at 2.75, between 2.5 and 3.5. Filtering
  // thus mixes equal colours only, and the match can be exact.
  EXPECT_EQ(rgba_at(out, 2, 2), colours[0][0]);
  EXPECT_EQ(rgba_at(out, 5, 2), colours[0][1]);
  EXPECT_EQ(rgba_at(out, 2, 5), colours[1][0]);
  EXPECT_EQ(rgba_at(out, 5, 5), colours[1][1]);

  // Asking for the same size again keeps the target; a new size in either direction replaces it.
  pass.copy_resized(src, {8, 8});
  EXPECT_EQ(pass.target(), first);
  pass.copy_resized(src, {6, 4});
  ASSERT_NE(pass.target(), first);
  EXPECT_EQ(pass.target()->views.at(0).meta.size, (utils::ImgSize{6, 4}));
  pass.execute();

  // A destination of the asked size is copied into as it is.
  auto dst = colour("dst", 4, 4, solid(4, 4, {0, 0, 0, 0}));
  // This makes dst the current target, and its 4 x 4 size is what lets the next resized copy write
  // into it instead of making a texture. The grey must then cover the quadrants copied here.
  pass.copy(src, dst);
  pass.copy_resized(colour("grey", 2, 2, solid(2, 2, {90, 90, 90, 90})), {4, 4});
  EXPECT_EQ(pass.target(), dst);
  pass.execute();
  EXPECT_TRUE(all_pixels_near(read(*dst), {90, 90, 90, 90}));
}

// A destination that changes size back and forth (the presentation window toggled to full screen and back) makes
// the pass's pipeline again at each change: the driver compiles a program only for the first of each size, for
// the colour and the depth copy alike, so the toggles keep nothing.
TEST_F(CopyTest, SizesComingBackCompileNothingNew) {
  // Running total of the device's pipeline cache, so only differences between two readings mean
  // anything.
  const auto compiled = [&] { return device->native_device()->back()->pipelines().created(); };
  const auto texture = [&](const char* name, std::uint32_t w, std::uint32_t h, const utils::pixel::Format& format) {
    return ctx->create_texture(name, test_support::texture_desc(w, h, format), false);
  };
  const std::array<std::array<std::uint32_t, 2>, 2> sizes{{{8, 6}, {16, 12}}};
  auto src = colour("src", 4, 4, solid(4, 4, {255, 0, 0, 255}));
  auto depth_src = texture("depth src", 4, 4, utils::pixel::depth24_stencil8);
  TextureCopyPass pass(*device);
  const auto toggle = [&](int times) {
    for (int i = 0; i < times; ++i) {
      // Even rounds use 8 x 6 and odd rounds 16 x 12, so the size changes on every round, and
      // every destination is a new texture.
      const auto [w, h] = sizes[i % 2];
      pass.copy(src, texture("dst", w, h, utils::pixel::rgba8));
      pass.copy(depth_src, texture("depth dst", w, h, utils::pixel::depth24_stencil8));
      // As the window does before its swap chain resizes.
      pass.release();
    }
  };
  // Taken after the pass is made, so programs compiled by the set-up do not count.
  const std::uint64_t before = compiled();
  // Two rounds meet each size once, for colour and for depth. The ten rounds that follow only
  // revisit them, so the total must stand still. The check for more than zero proves that the
  // counter moves at all.
  toggle(2);
  const std::uint64_t first_of_each = compiled() - before;
  EXPECT_GT(first_of_each, 0u);
  toggle(10);
  EXPECT_EQ(compiled() - before, first_of_each) << "programs compiled again for sizes seen before";
}

// Reads one pixel's depth as a float from 0 to 1. A depth32f pixel is the float itself; any other
// format is taken as a packed word with 24 bits of depth at the bottom, so callers should pass
// only depth images.
float depth_at(const utils::Image& image, std::uint64_t x, std::uint64_t y) {
  const unsigned char* p = test_support::pixel_at(image, x, y);
  if (image.meta.format == utils::pixel::depth32f) {
    float value = 0;
    // The bytes are copied out because the pixel pointer carries no promise of alignment for a
    // float.
    std::memcpy(&value, p, sizeof value);
    return value;
  }
  std::uint32_t bits = 0;
  std::memcpy(&bits, p, sizeof bits);
  // The mask drops the eight stencil bits, and 16777215 is the largest 24-bit value, so all depth
  // bits set gives exactly 1.
  return static_cast<float>(bits & 0xFFFFFFu) / 16777215.0f;
}

// Depth sources (kind codes 6 and 8) are written as depth into a depth
// destination, also when the destination size changes between copies.
TEST_F(CopyTest, DepthSourcesAreCopiedAsDepth) {
  struct Case {
    const utils::pixel::Format* format;
    float depth;
    std::uint32_t w, h;
  };
  // The second row changes the source format at the same size, the third changes the size; one
  // pass serves all three in turn.
  const Case cases[] = {
      {&utils::pixel::depth32f, 0.25f, 16, 16},
      {&utils::pixel::depth24_stencil8, 0.75f, 16, 16},
      {&utils::pixel::depth24_stencil8, 0.5f, 8, 4},
  };
  TextureCopyPass pass(*device);
  for (const Case& c : cases) {
    const int kind = static_cast<int>(c.format->kind);
    auto src = ctx->create_texture("src depth", test_support::texture_desc(c.w, c.h, *c.format), false);
    {
      auto dsv = test_support::depth_stencil_view(*device, *src);
      std::lock_guard lock(device->group.mutex);
      device->group.context->ClearDepthStencilView(dsv.get(), platform::D3D11_CLEAR_DEPTH, c.depth, 0);
    }
    // The destination format is fixed, so the first case also converts 32-bit float depth to 24
    // bits.
    auto dst =
        ctx->create_texture("dst depth", test_support::texture_desc(c.w, c.h, utils::pixel::depth24_stencil8), false);
    pass.copy(src, dst);
    pass.execute();
    const utils::Image out = read(*dst);
    // First, middle and last pixel: for 8 x 4 these are (0, 0), (4, 2) and (7, 3), so a copy that
    // covers only part of the target fails.
    for (auto [x, y] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {c.w / 2, c.h / 2}, {c.w - 1, c.h - 1}}) {
      EXPECT_NEAR(depth_at(out, x, y), c.depth, 1e-3) << "kind " << kind << " at " << x << ", " << y;
    }
  }
}

TEST_F(CopyTest, ViewlessTexturesAreRefused) {
  // Made directly instead of through the context, so it has no view to copy from or into.
  auto bare = std::make_shared<Texture>(0xFFFFu, "bare");
  auto dst = colour("dst", 2, 2, solid(2, 2, {1, 2, 3, 4}));
  TextureCopyPass pass(*device);
  EXPECT_THROW(
      {
        try {
          // The inner handler checks the message and throws again, because EXPECT_THROW sees only
          // the exception's type.
          pass.copy(bare, dst);
        } catch (const std::out_of_range& e) {
          EXPECT_STREQ(e.what(), "invalid vector subscript");
          throw;
        }
      },
      std::out_of_range);
  EXPECT_THROW(pass.copy_resized(bare, {2, 2}), std::out_of_range);
  auto context = device->create_deferred_context();
  context->begin();
  // The view copy must refuse a missing view on either side, and the recording context can still
  // be ended afterwards.
  EXPECT_THROW(copy_same_size(context, bare, dst), std::out_of_range);
  EXPECT_THROW(copy_same_size(context, dst, bare), std::out_of_range);
  context->end();
}

TEST_F(CopyTest, SameSizeViewCopyNeedsEqualSizes) {
  struct Case {
    std::uint32_t w, h;
    const char* error; // null: copied
  };
  // Width and height are each wrong once, so a check of only one of them would let a case through.
  // The message gives source size, then destination size.
  const Case cases[] = {
      {4, 4, nullptr},
      {2, 4, "Def Copy Src src View Dim 4, 4 and Dst dst View Dim 2, 4 Doesn't match"},
      {4, 3, "Def Copy Src src View Dim 4, 4 and Dst dst View Dim 4, 3 Doesn't match"},
  };
  const utils::Image source = pattern(4, 4);
  auto src = colour("src", 4, 4, source);
  for (const Case& c : cases) {
    auto dst = colour("dst", c.w, c.h, solid(c.w, c.h, {0, 0, 0, 0}));
    auto context = device->create_deferred_context();
    context->begin();
    if (c.error) {
      try {
        copy_same_size(context, src, dst);
        ADD_FAILURE() << "no exception for " << c.w << " x " << c.h;
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      // A refused copy leaves nothing to run, so this recording is closed but not submitted.
      context->end();
      continue;
    }
    copy_same_size(context, src, dst);
    context->end();
    // Waiting on the submission makes sure the copy has run before the pixels are read.
    context->submit().get();
    EXPECT_EQ(read(*dst).data, source.data);
  }
}

} // namespace
