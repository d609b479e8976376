// The screen copier on a window's own swap chain: each frame's image is in the
// back buffer once that frame's copy has run, so its present shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "backend/device/creation_helpers.h"
#include "backend/device/surface_context.h"
#include "backend/device/swap_chain.h"
#include "backend/passes/screen_texture_copier.h"
#include "copies_test_support.h"

namespace {

using namespace copies_test;

// What the copier's source hands back; the depth half stays null in this test.
struct Outputs {
  std::shared_ptr<Texture> color;
  std::shared_ptr<Texture> depth;
};

struct Source {
  Outputs wait_output() { return {colour, nullptr}; }
  std::shared_ptr<Texture> colour;
};

class WindowCopierTest : public test_support::GpuTest {
protected:
  // The base class makes the device first, since the swap chain comes from it.
  void SetUp() override {
    test_support::GpuTest::SetUp();
    surface = create_surface_context({"Copier Test", 64, 48, 1, std::nullopt});
    // Twenty rounds of event polling with 2 ms pauses give the new window at least 40 ms to settle
    // before a swap chain is built on it.
    for (int i = 0; i < 20; ++i) {
      poll_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    chain = device->create_swap_chain(surface.get());
    ASSERT_TRUE(chain);
  }
  // Reverse order of creation: the chain goes before the surface it was made from, and both before
  // the base fixture tears down.
  void TearDown() override {
    chain.reset();
    surface.reset();
    test_support::GpuTest::TearDown();
  }

  void clear_back_buffer(const Rgba& colour) {
    const float value[4] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f};
    auto back = chain->get_back_buffer();
    auto rtv = make_render_target_view(device->native_device(), device->textures.native(back->id).get());
    std::lock_guard lock(device->group.mutex);
    // The immediate context is shared, so the clear runs under the device group's mutex.
    device->group.context->ClearRenderTargetView(rtv.get(), value);
  }

  std::unique_ptr<ISurfaceContext> surface;
  std::shared_ptr<ISwapChain> chain;
};

TEST_F(WindowCopierTest, EachFrameShowsItsOwnImage) {
  const Rgba marker = {0, 0, 0, 255};
  const Rgba first = {255, 128, 0, 255};
  const Rgba second = {0, 64, 255, 255};
  auto source = std::make_shared<Source>();
  ScreenTextureCopier copier(*device);
  int n = 0;
  for (const auto& [image, shown] : {std::pair{first, first}, std::pair{second, second}, std::pair{second, second}}) {
    ++n;
    // Without the marker, a copy that never ran could pass on an image left by an earlier frame,
    // above all in the third frame, which repeats the second's colour.
    clear_back_buffer(marker);
    source->colour = colour_texture(*ctx, "camera", 20, 10, nullptr);
    ctx->update_texture(source->colour, solid(20, 10, image));
    copier.copy(source, chain);
    copier.wait();
    // Read before present, after which the chain may hand out another buffer.
    const auto back = test_support::read_level0(*ctx, *chain->get_back_buffer());
    EXPECT_EQ(back->meta.size, (utils::ImgSize{64, 48})) << "frame " << n;
    EXPECT_TRUE(all_pixels_near(*back, shown, 1)) << "frame " << n;
    chain->present();
  }
}

} // namespace
