// The screen copier's frame sequence over a swap chain whose back buffer is
// a plain texture: one frame of delay, skipped frames after a resize, and
// sources without colour.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "backend/device/swap_chain.h"
#include "backend/passes/screen_texture_copier.h"
#include "copies_test_support.h"

namespace {

using namespace copies_test;

class TextureSwapChain : public ISwapChain {
public:
  TextureSwapChain(ImmediateContextImpl& ctx, std::uint32_t w, std::uint32_t h) : ctx_(ctx) { resize(w, h); }
  void resize(std::uint32_t w, std::uint32_t h) { back_ = colour_texture(ctx_, "back", w, h); }
  void present() override {}
  std::pair<std::uint32_t, std::uint32_t> size() override {
    const utils::ImgSize s = back_->views.at(0).meta.size;
    return {static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height)};
  }
  std::vector<TargetLevel> targets() override { return {{back_.get(), 0}}; }
  std::shared_ptr<Texture> get_back_buffer() override { return back_; }

private:
  ImmediateContextImpl& ctx_;
  std::shared_ptr<Texture> back_;
};

struct Outputs {
  std::shared_ptr<Texture> color;
  std::shared_ptr<Texture> depth;
};

struct Source {
  Outputs wait_output() { return {colour, nullptr}; }
  std::shared_ptr<Texture> colour;
};

using ScreenCopierTest = test_support::GpuTest;

TEST_F(ScreenCopierTest, ShowsEachImageInItsOwnFrameAndFollowsAResize) {
  const Rgba marker = {1, 2, 3, 4};
  const Rgba images[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 99, 199, 255}, {50, 50, 50, 50}};
  struct Frame {
    int source;                                                    // index into images; -1: no colour output
    std::optional<std::pair<std::uint32_t, std::uint32_t>> resize; // of the swap chain, before the frame
    int shown;                                                     // index into images; -1: the marker stays
  };
  const Frame frames[] = {
      {0, std::nullopt, 0},        // the frame's own image, not the one before
      {1, std::nullopt, 1},        //
      {-1, std::nullopt, -1},      // no new image: the back buffer is left alone
      {2, std::nullopt, 2},        //
      {3, std::pair{32u, 20u}, 3}, // resized: stretched over the new size at once
      {4, std::nullopt, 4},        //
  };
  auto chain = std::make_shared<TextureSwapChain>(*ctx, 40, 30);
  auto source = std::make_shared<Source>();
  ScreenTextureCopier copier(*device);
  int n = 0;
  for (const Frame& f : frames) {
    ++n;
    if (f.resize) {
      chain->resize(f.resize->first, f.resize->second);
    }
    const auto [w, h] = chain->size();
    ctx->update_texture(chain->get_back_buffer(), solid(w, h, marker));
    source->colour = f.source < 0 ? nullptr : colour_texture(*ctx, "camera", 16, 16, nullptr);
    if (source->colour) {
      ctx->update_texture(source->colour, solid(16, 16, images[f.source]));
    }
    copier.copy(source, chain);
    copier.wait();
    const Rgba expected = f.shown < 0 ? marker : images[f.shown];
    EXPECT_TRUE(all_pixels_near(*test_support::read_level0(*ctx, *chain->get_back_buffer()), expected))
        << "frame " << n;
  }
}

// A picture of the back buffer's size and format is copied straight in, not stretched first; one of another
// size or format is stretched; the back buffer holds the same either way.
TEST_F(ScreenCopierTest, APictureOfTheBackBuffersSizeAndFormatIsNotStretched) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    utils::pixel::Format format;
    bool stretched;
  };
  const Case cases[] = {
      {"same size and format", 40, 30, utils::pixel::rgba8, false},
      {"another size", 20, 30, utils::pixel::rgba8, true},
      {"another format", 40, 30, utils::pixel::bgra8, true},
  };
  auto chain = std::make_shared<TextureSwapChain>(*ctx, 40, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenTextureCopier copier(*device);
    auto source = std::make_shared<Source>();
    source->colour = ctx->create_texture("picture", test_support::texture_desc(c.width, c.height, c.format), false);
    utils::Image picture = solid(c.width, c.height, {10, 20, 30, 255});
    if (c.format == utils::pixel::bgra8) {
      picture = solid(c.width, c.height, {30, 20, 10, 255});
      picture.meta.format = utils::pixel::bgra8;
    }
    ctx->update_texture(source->colour, picture);
    ctx->update_texture(chain->get_back_buffer(), solid(40, 30, {1, 2, 3, 4}));
    copier.copy(source, chain);
    copier.wait();
    EXPECT_EQ(copier.stretched(), c.stretched);
    EXPECT_TRUE(all_pixels_near(*test_support::read_level0(*ctx, *chain->get_back_buffer()), {10, 20, 30, 255}));
  }
}

} // namespace
